/*
 * Keeps GL copies of meshes in step with CPU data that may change between frames. Get hashes the
 * mesh, and Upload rebuilds its buffers when the hash differs from the stored one; Sweep later
 * frees entries that were not fetched since the previous sweep. Entries hold weak references, so
 * the cache does not keep a mesh alive. The destructor makes GL calls too, so the context must
 * still be current then.
 */
#include "core/gfx/MeshCache.h"

#include <GLES3/gl3.h>

#include <cstddef>
#include <cstring>

namespace core::gfx {

namespace {

// Interleaved vertex; the skin slots stay zero for static meshes.
struct Vertex {
  float position[3];
  float normal[3];
  float uv[2];
  int32_t bones[4];
  float weights[4];
};

uint64_t Fnv(uint64_t h, const void* data, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < bytes; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

template <typename T>
uint64_t FnvVector(uint64_t h, const std::vector<T>& v) {
  // Hashing the length first separates neighbouring arrays: two vertices and one normal are told
  // apart from one vertex and two normals with the same bytes.
  const uint64_t n = v.size();
  h = Fnv(h, &n, sizeof n);
  return v.empty() ? h : Fnv(h, v.data(), v.size() * sizeof(T));
}

}  // namespace

// Covers the arrays that Upload reads. One left out here could be edited without the change
// reaching the GPU.
uint64_t MeshChecksum(const MeshData& mesh) {
  uint64_t h = 14695981039346656037ull;
  h = FnvVector(h, mesh.vertices);
  h = FnvVector(h, mesh.normals);
  h = FnvVector(h, mesh.uv);
  h = FnvVector(h, mesh.boneWeights);
  for (int s = 0; s < mesh.SubMeshCount(); ++s) h = FnvVector(h, mesh.GetTriangles(s));
  return h;
}

MeshCache::~MeshCache() { Clear(); }

void MeshCache::Free(GpuMesh& gpu) {
  if (gpu.vao) glDeleteVertexArrays(1, &gpu.vao);
  if (gpu.vertexBuffer) glDeleteBuffers(1, &gpu.vertexBuffer);
  if (gpu.indexBuffer) glDeleteBuffers(1, &gpu.indexBuffer);
  // Zeroed names make a second Free do nothing and tell Upload to create new ones.
  gpu = GpuMesh{};
}

void MeshCache::Upload(const MeshData& mesh, GpuMesh& gpu) {
  const size_t n = mesh.vertices.size();
  // Meshes made without normals (the ribbon, procedural pieces) get them here.
  std::vector<Vec3> normals = mesh.normals;
  // Normals are computed on a copy, as the source mesh is const and keeps its own arrays.
  if (normals.size() != n) {
    MeshData copy;
    copy.vertices = mesh.vertices;
    copy.SetSubMeshCount(mesh.SubMeshCount());
    for (int s = 0; s < mesh.SubMeshCount(); ++s) copy.SetTriangles(mesh.GetTriangles(s), s);
    copy.RecalculateNormals();
    normals = copy.normals;
  }
  const bool hasUv = mesh.uv.size() == n;
  gpu.skinned = mesh.boneWeights.size() == n && n > 0;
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
    GpuMesh::Range range{static_cast<int>(indices.size()), 0};
    for (int32_t index : tris)
      if (index >= 0 && static_cast<size_t>(index) < n) indices.push_back(static_cast<uint32_t>(index));
    // A bad index would leave a partial triangle: drop to whole triangles.
    indices.resize(static_cast<size_t>(range.first) + (indices.size() - static_cast<size_t>(range.first)) / 3 * 3);
    range.count = static_cast<int>(indices.size()) - range.first;
    // An empty range is still stored, so submesh s keeps its index and lines up with material s.
    gpu.submeshes.push_back(range);
  }

  // A changed mesh keeps its GL names, so only the contents are replaced.
  if (!gpu.vao) {
    glGenVertexArrays(1, &gpu.vao);
    glGenBuffers(1, &gpu.vertexBuffer);
    glGenBuffers(1, &gpu.indexBuffer);
  }
  // The vertex array must be bound first, because it records the index buffer binding and the
  // attribute pointers set below.
  glBindVertexArray(gpu.vao);
  glBindBuffer(GL_ARRAY_BUFFER, gpu.vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
               GL_STATIC_DRAW);
  const auto offset = [](size_t o) { return reinterpret_cast<const void*>(o); };
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(offsetof(Vertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(offsetof(Vertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(offsetof(Vertex, uv)));
  glEnableVertexAttribArray(3);
  glVertexAttribIPointer(3, 4, GL_INT, sizeof(Vertex), offset(offsetof(Vertex, bones)));
  glEnableVertexAttribArray(4);
  glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(offsetof(Vertex, weights)));
  // With the array off, attribute 5 takes the current value, white. That value belongs to the
  // context, not to the vertex array.
  glDisableVertexAttribArray(5);
  glVertexAttrib4f(5, 1.0f, 1.0f, 1.0f, 1.0f);
  glBindVertexArray(0);
}

// The returned pointer stays valid while other meshes are added, since map nodes do not move, but
// not past the Sweep or Clear that frees the entry.
const GpuMesh* MeshCache::Get(const std::shared_ptr<MeshData>& mesh) {
  if (!mesh || mesh->vertices.empty()) return nullptr;
  auto it = entries_.find(mesh.get());
  if (it != entries_.end() && it->second.mesh.lock() != mesh) {
    // The address was reused by a new mesh.
    Free(it->second.gpu);
    entries_.erase(it);
    it = entries_.end();
  }
  const uint64_t checksum = MeshChecksum(*mesh);
  if (it == entries_.end()) {
    Entry entry;
    entry.mesh = mesh;
    it = entries_.emplace(mesh.get(), std::move(entry)).first;
    it->second.checksum = checksum + 1;  // forces the first upload
  }
  Entry& e = it->second;
  e.used = true;
  if (e.checksum != checksum) {
    Upload(*mesh, e.gpu);
    e.checksum = checksum;
  }
  return &e.gpu;
}

// Get sets the mark and this clears it: a mesh fetched before one sweep but not before the next is
// freed by the second. Call it after drawing, when no draw still needs a GpuMesh pointer.
void MeshCache::Sweep() {
  for (auto it = entries_.begin(); it != entries_.end();) {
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
  for (auto& [key, e] : entries_) Free(e.gpu);
  entries_.clear();
}

}  // namespace core::gfx
