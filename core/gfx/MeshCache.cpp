/*
 * Keeps GL copies of meshes, keyed by the MeshData's address, and decides when a copy is out of
 * date. Get finds or creates the entry, marks it used and calls Upload if the version or the array
 * lengths differ from the last upload. Upload supplies missing normals, interleaves the vertices,
 * joins the submesh indices and records what MeshClosure finds about the surface. Sweep drops
 * entries not requested since the previous sweep and clears the mark on the rest, so it belongs
 * after a frame's lookups. A pointer from Get is good until its entry is swept, cleared or
 * replaced.
 */
#include "core/gfx/MeshCache.h"

#include <GLES3/gl3.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>

#include "core/log/Log.h"

namespace core::gfx {

namespace {

// Interleaved vertex; the skin slots stay zero for static meshes.
struct Vertex {
  float position[3];
  float normal[3];
  float uv[2];
  // Integers, because the shader takes attribute 3 as an ivec4.
  int32_t bones[4];
  float weights[4];
};

// FNV-1a over 8-byte words (then the odd bytes): a change anywhere shows,
// at a fraction of a byte-wise pass.
uint64_t Fnv(uint64_t h, const void* data, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t word;
    // memcpy reads the word whatever the alignment of p.
    std::memcpy(&word, p + i, 8);
    h ^= word;
    h *= 1099511628211ull;
    // Multiplication carries changes only towards higher bits; this folds them back into the lower
    // ones.
    h ^= h >> 29;
  }
  for (; i < bytes; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

template <typename T>
uint64_t FnvVector(uint64_t h, const std::vector<T>& v) {
  // Hashing the length first separates the arrays: an element moved from the end of one to the
  // start of the next changes the result. The raw bytes are hashed, so padding inside T would
  // count too.
  const uint64_t n = v.size();
  h = Fnv(h, &n, sizeof n);
  return v.empty() ? h : Fnv(h, v.data(), v.size() * sizeof(T));
}

}  // namespace

uint64_t MeshChecksum(const MeshData& mesh) {
  uint64_t h = 14695981039346656037ull;
  h = FnvVector(h, mesh.vertices);
  h = FnvVector(h, mesh.normals);
  h = FnvVector(h, mesh.uv);
  h = FnvVector(h, mesh.boneWeights);
  for (int s = 0; s < mesh.SubMeshCount(); ++s) h = FnvVector(h, mesh.GetTriangles(s));
  return h;
}

namespace {

// Indices are summed over the submeshes, so a triangle moved from one submesh to another leaves
// these lengths alone and shows only in the version.
std::array<size_t, 5> Lengths(const MeshData& mesh) {
  size_t indices = 0;
  for (int s = 0; s < mesh.SubMeshCount(); ++s) indices += mesh.GetTriangles(s).size();
  return {mesh.vertices.size(), mesh.normals.size(), mesh.uv.size(), mesh.boneWeights.size(), indices};
}

// Mixes the bit patterns of the three coordinates. Different positions may collide, which is why
// MeshClosure compares the positions themselves as well.
uint64_t PositionKey(Vec3 p) {
  uint32_t b[3];
  std::memcpy(b, &p, sizeof b);
  uint64_t h = b[0] * 0x9E3779B97F4A7C15ull;
  h = (h ^ (h >> 31) ^ b[1]) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 29) ^ b[2]) * 0x94D049BB133111EBull;
  return h ^ (h >> 32);
}

}  // namespace

// Welds the vertices, counts how each edge is walked and sums a signed volume. An open, empty or
// flat mesh, or one with an index out of range, gives the default result: not closed, winding 1.
Closure MeshClosure(const MeshData& mesh) {
  const size_t n = mesh.vertices.size();
  // Vertices split at seams (uvs, normals, submeshes) share one position: weld them.
  std::vector<uint32_t> weld(n);
  {
    // Maps a position's hash to the first vertex found there; a multimap, since several positions
    // may share a hash.
    std::unordered_multimap<uint64_t, uint32_t> seen;
    seen.reserve(n);
    uint32_t next = 0;
    std::vector<uint32_t> idOf;  // welded id of each first occurrence
    for (size_t i = 0; i < n; ++i) {
      const uint64_t key = PositionKey(mesh.vertices[i]);
      uint32_t id = UINT32_MAX;
      for (auto [it, end] = seen.equal_range(key); it != end; ++it)
        if (mesh.vertices[it->second] == mesh.vertices[i]) {
          id = weld[it->second];
          break;
        }
      // No earlier vertex matched, so this one starts a new id. If vertex 3 repeats vertex 0, the
      // first four ids are 0, 1, 2, 0.
      if (id == UINT32_MAX) {
        id = next++;
        seen.emplace(key, static_cast<uint32_t>(i));
      }
      weld[i] = id;
    }
  }
  // Each undirected edge counts its two directions; closed when every edge
  // is walked once each way.
  std::unordered_map<uint64_t, std::pair<int, int>> edges;
  double volume = 0.0;
  size_t triangles = 0;
  for (int s = 0; s < mesh.SubMeshCount(); ++s) {
    const auto& tris = mesh.GetTriangles(s);
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
      const int32_t i[3] = {tris[t], tris[t + 1], tris[t + 2]};
      if (i[0] < 0 || i[1] < 0 || i[2] < 0 || static_cast<size_t>(i[0]) >= n || static_cast<size_t>(i[1]) >= n ||
          static_cast<size_t>(i[2]) >= n)
        return {};
      const uint32_t w[3] = {weld[static_cast<size_t>(i[0])], weld[static_cast<size_t>(i[1])],
                             weld[static_cast<size_t>(i[2])]};
      // Once welded, a triangle such as (5, 5, 8) would walk 5-8 in both directions and spoil the
      // count of a real edge.
      if (w[0] == w[1] || w[1] == w[2] || w[0] == w[2]) continue;  // no area, no side to show
      for (int k = 0; k < 3; ++k) {
        const uint32_t a = w[k], b = w[(k + 1) % 3];
        // The smaller id goes into the high half, so 3 to 7 and 7 to 3 share an entry; first
        // counts the rising direction and second the falling one.
        const uint64_t key = (static_cast<uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
        auto& count = edges[key];
        (a < b ? count.first : count.second) += 1;
      }
      const Vec3 a = mesh.vertices[static_cast<size_t>(i[0])], b = mesh.vertices[static_cast<size_t>(i[1])],
                 c = mesh.vertices[static_cast<size_t>(i[2])];
      // Six times the signed volume of the tetrahedron formed with the origin. Over a closed
      // surface the sum does not depend on where the origin lies, and only its sign is used.
      volume += static_cast<double>(Vec3::Dot(a, Vec3::Cross(b, c)));
      ++triangles;
    }
  }
  // Two coincident triangles facing opposite ways pass the edge test but enclose nothing, so no
  // winding could be called outward.
  if (triangles == 0 || volume == 0.0) return {};
  // Counts of 1 and 0 mean a border, 2 and 0 two neighbours wound against each other, 2 and 2 four
  // triangles on one edge.
  for (const auto& [key, count] : edges)
    if (count.first != 1 || count.second != 1) return {};
  return {true, volume > 0.0 ? 1 : -1};
}

// Deletes GL objects, so the context must still be current.
MeshCache::~MeshCache() { Clear(); }

void MeshCache::Free(GpuMesh& gpu) {
  if (gpu.vao) glDeleteVertexArrays(1, &gpu.vao);
  if (gpu.vertexBuffer) glDeleteBuffers(1, &gpu.vertexBuffer);
  if (gpu.indexBuffer) glDeleteBuffers(1, &gpu.indexBuffer);
  // Zeroed names make a later Upload generate new objects.
  gpu = GpuMesh{};
}

void MeshCache::Upload(const MeshData& mesh, GpuMesh& gpu) {
  const size_t n = mesh.vertices.size();
  // Meshes made without normals (the ribbon, procedural pieces) get them here.
  std::vector<Vec3> normals = mesh.normals;
  // Any length mismatch counts as missing. The source mesh is const, so the normals are computed
  // on a copy holding just positions and triangles.
  if (normals.size() != n) {
    MeshData copy;
    copy.vertices = mesh.vertices;
    copy.SetSubMeshCount(mesh.SubMeshCount());
    for (int s = 0; s < mesh.SubMeshCount(); ++s) copy.SetTriangles(mesh.GetTriangles(s), s);
    copy.RecalculateNormals();
    normals = copy.normals;
  }
  const bool hasUv = mesh.uv.size() == n;
  // Skinning is all or nothing: unless there is a weight entry for each vertex, the slots stay
  // zero, and a zero weight sum makes the skinned shader fall back to uModel.
  gpu.skinned = mesh.boneWeights.size() == n && n > 0;
  const Closure closure = MeshClosure(mesh);
  gpu.closed = closure.closed;
  gpu.outwardWinding = closure.outwardWinding;
  std::vector<Vertex> vertices(n);
  for (size_t i = 0; i < n; ++i) {
    Vertex& v = vertices[i];
    std::memset(&v, 0, sizeof v);
    v.position[0] = mesh.vertices[i].x;
    v.position[1] = mesh.vertices[i].y;
    v.position[2] = mesh.vertices[i].z;
    if (i < normals.size()) {
      v.normal[0] = normals[i].x;
      v.normal[1] = normals[i].y;
      v.normal[2] = normals[i].z;
    }
    if (hasUv) {
      v.uv[0] = mesh.uv[i].x;
      v.uv[1] = mesh.uv[i].y;
    }
    if (gpu.skinned)
      for (int k = 0; k < 4; ++k) {
        v.bones[k] = mesh.boneWeights[i].boneIndex[static_cast<size_t>(k)];
        v.weights[k] = mesh.boneWeights[i].weight[static_cast<size_t>(k)];
      }
  }
  std::vector<uint32_t> indices;
  gpu.submeshes.clear();
  for (int s = 0; s < mesh.SubMeshCount(); ++s) {
    const auto& tris = mesh.GetTriangles(s);
    // An empty submesh still gets a range, with count 0, so range numbers match submesh numbers.
    // Submeshes of 6 and 3 indices give {0, 6} and {6, 3}.
    GpuMesh::Range range{static_cast<int>(indices.size()), 0};
    for (int32_t index : tris)
      if (index >= 0 && static_cast<size_t>(index) < n) indices.push_back(static_cast<uint32_t>(index));
    // A bad index would leave a partial triangle: drop to whole triangles.
    indices.resize(static_cast<size_t>(range.first) + (indices.size() - static_cast<size_t>(range.first)) / 3 * 3);
    range.count = static_cast<int>(indices.size()) - range.first;
    gpu.submeshes.push_back(range);
  }

  // Names are generated once; a later upload refills the same buffers.
  if (!gpu.vao) {
    glGenVertexArrays(1, &gpu.vao);
    glGenBuffers(1, &gpu.vertexBuffer);
    glGenBuffers(1, &gpu.indexBuffer);
  }
  glBindVertexArray(gpu.vao);
  glBindBuffer(GL_ARRAY_BUFFER, gpu.vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
               GL_STATIC_DRAW);
  // The vertex array records this binding, so it must be made while gpu.vao is bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
               GL_STATIC_DRAW);
  const auto offset = [](size_t o) { return reinterpret_cast<const void*>(o); };
  glEnableVertexAttribArray(0);
  // Each pointer call captures the buffer now bound to GL_ARRAY_BUFFER. The location numbers must
  // match the layout qualifiers in the mesh vertex shader.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(offsetof(Vertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(offsetof(Vertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(offsetof(Vertex, uv)));
  glEnableVertexAttribArray(3);
  glVertexAttribIPointer(3, 4, GL_INT, sizeof(Vertex), offset(offsetof(Vertex, bones)));
  glEnableVertexAttribArray(4);
  glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(offsetof(Vertex, weights)));
  glDisableVertexAttribArray(5);
  // With array 5 disabled, a shader reading aColor gets this constant white. The value belongs to
  // the context, not to the vertex array.
  glVertexAttrib4f(5, 1.0f, 1.0f, 1.0f, 1.0f);
  // Unbound so that later index buffer bindings do not alter this vertex array.
  glBindVertexArray(0);
}

const GpuMesh* MeshCache::Get(const std::shared_ptr<MeshData>& mesh) {
  if (!mesh || mesh->vertices.empty()) return nullptr;
  auto it = entries_.find(mesh.get());
  // An expired weak pointer locks to null and so differs from mesh as well.
  if (it != entries_.end() && it->second.mesh.lock() != mesh) {
    // The address was reused by a new mesh.
    Free(it->second.gpu);
    entries_.erase(it);
    it = entries_.end();
  }
  if (it == entries_.end()) {
    Entry entry;
    // Held weakly, so the cache does not keep a mesh alive.
    entry.mesh = mesh;
    it = entries_.emplace(mesh.get(), std::move(entry)).first;
  }
  Entry& e = it->second;
  e.used = true;
  const std::array<size_t, 5> lengths = Lengths(*mesh);
  bool changed = !e.uploaded || e.version != mesh->Version() || e.lengths != lengths;
#ifndef NDEBUG
  // A writer that forgot MarkChanged() would leave this mesh drawn stale in
  // release builds: say who, and draw it right here.
  const uint64_t checksum = MeshChecksum(*mesh);
  // Compared only when nothing else announced a change, so a first upload or a marked edit logs no
  // error.
  if (!changed && checksum != e.checksum) {
    Log::Error(fmt::format("renderer: mesh \"{}\" was edited without MeshData::MarkChanged()", mesh->name));
    changed = true;
  }
  // Stored on each call, so an unmarked edit is reported once and not at every later lookup.
  e.checksum = checksum;
#endif
  if (changed) {
    Upload(*mesh, e.gpu);
    e.uploaded = true;
    e.version = mesh->Version();
    e.lengths = lengths;
    ++uploads_;
  }
  return &e.gpu;
}

void MeshCache::Sweep() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // A mesh used in one frame but not the next has its mark cleared by the first sweep and is
    // freed by the second.
    if (it->second.mesh.expired() || !it->second.used) {
      Free(it->second.gpu);
      it = entries_.erase(it);
    } else {
      it->second.used = false;
      ++it;
    }
  }
}

void MeshCache::Clear() {
  // Destroying an entry does not delete its GL objects, so they are freed before the map is
  // emptied.
  for (auto& [key, e] : entries_) Free(e.gpu);
  entries_.clear();
}

}  // namespace core::gfx
