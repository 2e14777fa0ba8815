#include "core/mesh/GltfDocument.h"

#include <fmt/format.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "core/math/Hash.h"
#include "core/mesh/AtomicFile.h"
#include "core/mesh/GltfBlob.h"
#include "core/mesh/GltfDocumentImpl.h"
#include "core/mesh/GltfFile.h"
#include "core/mesh/MeshFileError.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// -0 and +0 compare equal but differ in bits; welding compares bits.
float Canonical(float v) { return v + 0.0f; }

// Works in double so that squaring cannot overflow or vanish for float inputs: a normal of length
// 1e-20 still gets a direction here, while Vec3::Normalized would return zero. When ok comes back
// false, n is returned unchanged.
Vec3 Unit(Vec3 n, bool& ok) {
  const double l = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
  ok = std::isfinite(l) && l > 1e-30;
  if (!ok) return n;
  return Vec3(Canonical(static_cast<float>(n.x / l)), Canonical(static_cast<float>(n.y / l)),
              Canonical(static_cast<float>(n.z / l)));
}

// Brings a vertex's influences to one form so that equal skinning compares equal: unusable weights
// go, repeated bones merge, and the rest sum to 1. Bones 2, 5, 2, 0 with weights 1, 0.5, 0.5, 0
// become bone 2 with 0.75 and bone 5 with 0.25. Slots keep the order of first appearance.
SkinWeight NormalisedWeight(const SkinWeight& w) {
  SkinWeight out;
  size_t used = 0;
  float sum = 0.0f;
  for (size_t k = 0; k < 4; ++k) {
    // Negative and non-finite weights count as zero, so they neither take a slot nor reach the
    // sum.
    const float weight = std::isfinite(w.weight[k]) ? std::max(w.weight[k], 0.0f) : 0.0f;
    if (weight == 0.0f) continue;
    size_t slot = 0;
    while (slot < used && out.boneIndex[slot] != w.boneIndex[k]) ++slot;
    if (slot == used) {
      out.boneIndex[used] = w.boneIndex[k];
      ++used;
    }
    out.weight[slot] += weight;
    sum += weight;
  }
  // With no usable influence the vertex is bound fully to its first bone, with a negative index
  // raised to 0, which also avoids dividing by zero.
  if (!(sum > 0.0f)) {
    SkinWeight single;
    single.boneIndex[0] = std::max(w.boneIndex[0], 0);
    single.weight[0] = 1.0f;
    return single;
  }
  for (size_t k = 0; k < used; ++k) out.weight[k] = Canonical(out.weight[k] / sum);
  return out;
}

// Large meshes are welded on several threads (not in the browser, whose
// thread pool is fixed and shared).
int WeldThreads(size_t vertices) {
#ifdef __EMSCRIPTEN__
  (void)vertices;
  return 1;
#else
  if (vertices < 200000) return 1;
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
#endif
}

// first[v] = the lowest index of a vertex equal to v (`same`), found on
// `threads` threads: the vertices are dealt to shards by hash, in vertex
// order, and each shard keeps its own table.
template <typename Hash, typename Same>
void FirstEqual(size_t n, int threads, const Hash& hashOf, const Same& same, std::vector<int32_t>& first) {
  constexpr size_t kShards = 64, kChunk = 65536;
  const size_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<uint32_t> hashes(n);
  std::vector<std::array<size_t, kShards>> counts(chunks);
  auto shardOf = [](uint32_t h) { return static_cast<size_t>(h >> 26); };
  auto parallel = [threads](size_t count, const auto& work) {
    std::atomic<size_t> next{0};
    auto run = [&] {
      for (size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) work(k);
    };
    std::vector<std::thread> pool;
    try {
      for (int t = 1; t < threads; ++t) pool.emplace_back(run);
    } catch (const std::system_error&) {
      // Fewer threads still finish the work.
    }
    run();
    for (std::thread& thread : pool) thread.join();
  };
  parallel(chunks, [&](size_t k) {
    counts[k].fill(0);
    for (size_t v = k * kChunk, end = std::min(n, v + kChunk); v < end; ++v) {
      const uint64_t h = hashOf(v);
      hashes[v] = static_cast<uint32_t>(h ^ (h >> 32));
      ++counts[k][shardOf(hashes[v])];
    }
  });
  std::array<size_t, kShards + 1> shardStart{};
  for (size_t s = 0; s < kShards; ++s) {
    size_t at = shardStart[s];
    for (std::array<size_t, kShards>& c : counts) {
      const size_t here = c[s];
      c[s] = at;
      at += here;
    }
    shardStart[s + 1] = at;
  }
  std::vector<int32_t> order(n);
  parallel(chunks, [&](size_t k) {
    std::array<size_t, kShards>& at = counts[k];
    for (size_t v = k * kChunk, end = std::min(n, v + kChunk); v < end; ++v)
      order[at[shardOf(hashes[v])]++] = static_cast<int32_t>(v);
  });
  parallel(kShards, [&](size_t s) {
    const size_t begin = shardStart[s], end = shardStart[s + 1];
    size_t size = 16;
    while (size < 2 * (end - begin)) size *= 2;
    const size_t mask = size - 1;
    std::vector<int32_t> table(size, -1);
    for (size_t i = begin; i < end; ++i) {
      const auto v = static_cast<size_t>(order[i]);
      for (size_t h = hashes[v] & mask;; h = (h + 1) & mask) {
        const int32_t slot = table[h];
        if (slot < 0) {
          table[h] = static_cast<int32_t>(v);
          first[v] = static_cast<int32_t>(v);
          break;
        }
        if (same(static_cast<size_t>(slot), v)) {
          first[v] = slot;
          break;
        }
      }
    }
  });
}

}  // namespace

WeldedCounts WeldMesh(MeshData& mesh) {
  const size_t n = mesh.vertices.size();
  const bool hasNormals = mesh.normals.size() == n, hasUv = mesh.uv.size() == n,
             hasWeights = mesh.boneWeights.size() == n;
  // Unit normals; one that has no direction takes its triangle's.
  if (hasNormals) {
    std::vector<uint8_t> bad(n, 0);
    for (size_t v = 0; v < n; ++v) {
      bool ok = false;
      mesh.normals[v] = Unit(mesh.normals[v], ok);
      bad[v] = ok ? 0 : 1;
    }
    for (int s = 0; s < mesh.SubMeshCount(); ++s) {
      const std::vector<int32_t>& t = mesh.GetTriangles(s);
      for (size_t i = 0; i + 2 < t.size(); i += 3) {
        const auto a = static_cast<size_t>(t[i]), b = static_cast<size_t>(t[i + 1]), c = static_cast<size_t>(t[i + 2]);
        if (!bad[a] && !bad[b] && !bad[c]) continue;
        bool ok = false;
        Vec3 face = Unit(Vec3::Cross(mesh.vertices[b] - mesh.vertices[a], mesh.vertices[c] - mesh.vertices[a]), ok);
        if (!ok) face = Vec3(0, 0, 1);
        for (size_t v : {a, b, c})
          if (bad[v]) mesh.normals[v] = face, bad[v] = 0;
      }
    }
    for (size_t v = 0; v < n; ++v)
      if (bad[v]) mesh.normals[v] = Vec3(0, 0, 1);
  }
  for (Vec3& p : mesh.vertices) p = Vec3(Canonical(p.x), Canonical(p.y), Canonical(p.z));
  if (hasUv)
    for (Vec2& t : mesh.uv) t = Vec2(Canonical(t.x), Canonical(t.y));
  if (hasWeights)
    for (SkinWeight& w : mesh.boneWeights) w = NormalisedWeight(w);

  auto hashOf = [&](size_t v) {
    uint64_t h = MixBits((uint64_t{std::bit_cast<uint32_t>(mesh.vertices[v].x)} << 32) ^
                         std::bit_cast<uint32_t>(mesh.vertices[v].y));
    h = MixBits(h ^ std::bit_cast<uint32_t>(mesh.vertices[v].z));
    if (hasNormals)
      h = MixBits(h ^ (uint64_t{std::bit_cast<uint32_t>(mesh.normals[v].x)} << 32) ^
                  std::bit_cast<uint32_t>(mesh.normals[v].y) ^
                  (uint64_t{std::bit_cast<uint32_t>(mesh.normals[v].z)} << 16));
    if (hasUv)
      h = MixBits(h ^ (uint64_t{std::bit_cast<uint32_t>(mesh.uv[v].x)} << 32) ^ std::bit_cast<uint32_t>(mesh.uv[v].y));
    return h;
  };
  auto same = [&](size_t a, size_t b) {
    const auto bits = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof(x)) == 0; };
    return bits(mesh.vertices[a], mesh.vertices[b]) && (!hasNormals || bits(mesh.normals[a], mesh.normals[b])) &&
           (!hasUv || bits(mesh.uv[a], mesh.uv[b])) && (!hasWeights || mesh.boneWeights[a] == mesh.boneWeights[b]);
  };

  // remap[v]: the new index of v, that of the first vertex equal to it.
  std::vector<int32_t> remap(n);
  int32_t kept = 0;
  const int threads = WeldThreads(n);
  if (threads > 1) {
    // Equal vertices hash alike, so each shard of the hash range finds the
    // first of each of its vertices on its own; new indices then follow in
    // vertex order, as one pass over one table gives them.
    FirstEqual(n, threads, hashOf, same, remap);
    for (size_t v = 0; v < n; ++v) {
      const auto first = static_cast<size_t>(remap[v]);
      if (first != v) {
        remap[v] = remap[first];
        continue;
      }
      mesh.vertices[static_cast<size_t>(kept)] = mesh.vertices[v];
      if (hasNormals) mesh.normals[static_cast<size_t>(kept)] = mesh.normals[v];
      if (hasUv) mesh.uv[static_cast<size_t>(kept)] = mesh.uv[v];
      if (hasWeights) mesh.boneWeights[static_cast<size_t>(kept)] = mesh.boneWeights[v];
      remap[v] = kept++;
    }
  } else {
    // Half full at most. A cut's pieces repeat each vertex about six times, so the table starts
    // near what they need and doubles when more are kept: a small table stays in cache.
    size_t size = 16;
    while (size < n / 4) size *= 2;
    size_t mask = size - 1;
    std::vector<int32_t> table(size, -1);
    auto grow = [&] {
      size *= 2;
      mask = size - 1;
      table.assign(size, -1);
      // Slots hold new indices; the kept vertices sit at them, all distinct.
      for (int32_t k = 0; k < kept; ++k) {
        size_t h = hashOf(static_cast<size_t>(k)) & mask;
        while (table[h] >= 0) h = (h + 1) & mask;
        table[h] = k;
      }
    };
    // Each vertex's slot is fetched some vertices ahead and the vertex found there halfway, so
    // that the cache misses overlap instead of stalling one by one.
    constexpr size_t kAhead = 64;
    std::array<uint64_t, kAhead> ahead{};
    for (size_t v = 0; v < std::min(n, kAhead); ++v) {
      ahead[v] = hashOf(v);
      __builtin_prefetch(&table[ahead[v] & mask]);
    }
    for (size_t v = 0; v < n; ++v) {
      const size_t first = ahead[v % kAhead] & mask;
      if (v + kAhead / 2 < n) {
        const int32_t candidate = table[ahead[(v + kAhead / 2) % kAhead] & mask];
        if (candidate >= 0) {
          __builtin_prefetch(&mesh.vertices[static_cast<size_t>(candidate)]);
          if (hasNormals) __builtin_prefetch(&mesh.normals[static_cast<size_t>(candidate)]);
          if (hasUv) __builtin_prefetch(&mesh.uv[static_cast<size_t>(candidate)]);
        }
      }
      if (v + kAhead < n) {
        ahead[v % kAhead] = hashOf(v + kAhead);
        __builtin_prefetch(&table[ahead[v % kAhead] & mask]);
      }
      for (size_t h = first;; h = (h + 1) & mask) {
        const int32_t slot = table[h];
        if (slot < 0) {
          remap[v] = kept;
          // Compact in place: the kept vertex moves to its new index.
          mesh.vertices[static_cast<size_t>(kept)] = mesh.vertices[v];
          if (hasNormals) mesh.normals[static_cast<size_t>(kept)] = mesh.normals[v];
          if (hasUv) mesh.uv[static_cast<size_t>(kept)] = mesh.uv[v];
          if (hasWeights) mesh.boneWeights[static_cast<size_t>(kept)] = mesh.boneWeights[v];
          table[h] = kept;
          ++kept;
          if (static_cast<size_t>(kept) * 2 > size) grow();
          break;
        }
        // The vertex at a slot's index is already the kept one.
        if (same(static_cast<size_t>(slot), v)) {
          remap[v] = slot;
          break;
        }
      }
    }
  }
  const auto count = static_cast<size_t>(kept);
  mesh.vertices.resize(count);
  if (hasNormals) mesh.normals.resize(count);
  if (hasUv) mesh.uv.resize(count);
  if (hasWeights) mesh.boneWeights.resize(count);
  // A cut's pieces come with three vertices per triangle: most of the arrays is now spare.
  mesh.vertices.shrink_to_fit();
  mesh.normals.shrink_to_fit();
  mesh.uv.shrink_to_fit();
  mesh.boneWeights.shrink_to_fit();

  WeldedCounts counts{count, 0};
  for (int s = 0; s < mesh.SubMeshCount(); ++s) {
    std::vector<int32_t> t = mesh.GetTriangles(s);
    size_t out = 0;
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
      const int32_t a = remap[static_cast<size_t>(t[i])], b = remap[static_cast<size_t>(t[i + 1])],
                    c = remap[static_cast<size_t>(t[i + 2])];
      if (a == b || b == c || a == c) continue;
      t[out] = a, t[out + 1] = b, t[out + 2] = c;
      out += 3;
    }
    t.resize(out);
    counts.triangles += out / 3;
    mesh.SetTriangles(std::move(t), s);
  }
  mesh.RecalculateBounds();
  return counts;
}

namespace {

// Encodes one piece, welded unless it already is, into glTF mesh `target`.
void EncodePiece(tinygltf::Model& model, gltf::GltfBlob& blob, int target, const GltfDocument::Piece& piece,
                 const std::string& file) {
  MeshData copy;
  if (!piece.welded) {
    copy = *piece.mesh;
    WeldMesh(copy);
  }
  model.meshes[static_cast<size_t>(target)].name = piece.name;
  gltf::MeshEncoding encoding;
  encoding.materials = piece.materials;
  encoding.writeUv = piece.writeUv;
  encoding.writeSkin = piece.writeSkin;
  gltf::EncodeMesh(model, blob, target, piece.welded ? *piece.mesh : copy, encoding, file,
                   fmt::format("mesh \"{}\"", piece.name));
}

// A declared type wins over the file extension. An empty result means the type is unknown, and
// Save then leaves the image where it is.
std::string MimeOf(const tinygltf::Image& image) {
  if (!image.mimeType.empty()) return image.mimeType;
  std::string ext = fs::path(image.uri).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".ktx2") return "image/ktx2";
  return {};
}

// Turns down every image the library offers to write, since Save handles image bytes itself.
bool NoImageWrite(const std::string*, const std::string*, const tinygltf::Image*, bool, std::string*, void*) {
  return false;
}

}  // namespace

// These members are defined here because Impl is a complete type in this file, which destroying
// its owner requires. A document that has been moved from has no Impl and must be assigned to
// before further use.
GltfDocument::GltfDocument() : impl_(std::make_unique<Impl>()) {}
GltfDocument::~GltfDocument() = default;
GltfDocument::GltfDocument(GltfDocument&&) noexcept = default;
GltfDocument& GltfDocument::operator=(GltfDocument&&) noexcept = default;

// Fills both the returned document and model. glTF files are read straight into Impl; other
// formats are loaded as a ModelFile and rebuilt by FromModel.
GltfDocument GltfDocument::Load(const fs::path& path, ModelFile& model) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".gltf" || ext == ".glb") {
    GltfDocument doc;
    model = LoadGltfDocument(path, *doc.impl_);
    return doc;
  }
  model = LoadModel(path);
  return FromModel(model);
}

GltfDocument GltfDocument::LoadFromMemory(std::span<const uint8_t> bytes, const std::string& name, ModelFile& model) {
  std::string ext = fs::path(name).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".gltf" || ext == ".glb") {
    GltfDocument doc;
    model = LoadGltfDocumentFromMemory(bytes, name, {}, *doc.impl_);
    return doc;
  }
  model = LoadModelFromMemory(bytes, name);
  return FromModel(model);
}

// Builds the glTF lists in the same order as the model's, so mesh, node and material indices carry
// over without translation. Geometry is only queued here and is encoded at Save.
GltfDocument GltfDocument::FromModel(const ModelFile& model) {
  GltfDocument doc;
  tinygltf::Model& m = doc.impl_->model;
  m.asset.version = "2.0";
  m.asset.generator = "ragslice";
  for (const std::string& name : model.materials) {
    tinygltf::Material material;
    material.name = name;
    m.materials.push_back(std::move(material));
  }
  for (size_t i = 0; i < model.meshes.size(); ++i) {
    // A null mesh still takes a slot, or the node references after it would point at the wrong
    // mesh. It stays without primitives, so Save detaches it.
    m.meshes.emplace_back();
    if (!model.meshes[i]) continue;
    Piece piece;
    piece.name = model.meshes[i]->name;
    piece.mesh = model.meshes[i];
    if (i < model.submeshMaterials.size()) piece.materials = model.submeshMaterials[i];
    piece.writeUv = !model.meshes[i]->uv.empty();
    doc.impl_->pending.emplace_back(static_cast<int>(i), std::move(piece));
  }
  for (const ModelNode& node : model.nodes) {
    tinygltf::Node n;
    n.name = node.name;
    n.mesh = node.mesh;
    n.children = node.children;
    // Transform parts at their default are left out, which glTF reads as identity.
    if (node.translation != Vec3::Zero()) n.translation = {node.translation.x, node.translation.y, node.translation.z};
    if (!(node.rotation == Quat::Identity()))
      n.rotation = {node.rotation.x, node.rotation.y, node.rotation.z, node.rotation.w};
    if (node.scale != Vec3::One()) n.scale = {node.scale.x, node.scale.y, node.scale.z};
    m.nodes.push_back(std::move(n));
  }
  tinygltf::Scene scene;
  scene.nodes = model.roots;
  m.scenes.push_back(std::move(scene));
  m.defaultScene = 0;
  return doc;
}

// Returns an index for use in Piece::materials. It stays valid through Save, which never drops or
// reorders materials.
int GltfDocument::AddMaterial(const std::string& name, std::array<float, 4> rgba) {
  tinygltf::Material material;
  material.name = name;
  material.pbrMetallicRoughness.baseColorFactor = {rgba[0], rgba[1], rgba[2], rgba[3]};
  material.pbrMetallicRoughness.metallicFactor = 0.0;
  material.pbrMetallicRoughness.roughnessFactor = 0.8;
  material.doubleSided = true;
  impl_->model.materials.push_back(std::move(material));
  return static_cast<int>(impl_->model.materials.size() - 1);
}

void GltfDocument::ReplaceNodeMesh(int node, std::span<const Piece> pieces) {
  tinygltf::Model& m = impl_->model;
  if (node < 0 || static_cast<size_t>(node) >= m.nodes.size())
    throw std::out_of_range(fmt::format("node {} out of range ({} nodes)", node, m.nodes.size()));
  const int skin = m.nodes[static_cast<size_t>(node)].skin;
  m.nodes[static_cast<size_t>(node)].mesh = -1;
  m.nodes[static_cast<size_t>(node)].skin = -1;
  // Morph weights belong to the mesh that is gone; so do animations of them (dropped on Save,
  // in one pass for all replaced nodes).
  m.nodes[static_cast<size_t>(node)].weights.clear();
  impl_->replaced.insert(node);
  for (const Piece& piece : pieces) {
    const int mesh = static_cast<int>(m.meshes.size());
    m.meshes.emplace_back();
    impl_->pending.emplace_back(mesh, piece);
    tinygltf::Node child;
    child.name = piece.name;
    child.mesh = mesh;
    child.skin = piece.writeSkin ? skin : -1;
    const int index = static_cast<int>(m.nodes.size());
    m.nodes.push_back(std::move(child));
    m.nodes[static_cast<size_t>(node)].children.push_back(index);
  }
}

namespace {

// A copy of the document's model to write, without its buffers: those are read in place.
tinygltf::Model CopyWithoutBuffers(tinygltf::Model& source) {
  std::vector<tinygltf::Buffer> buffers = std::move(source.buffers);
  tinygltf::Model m;
  try {
    m = source;
  } catch (...) {
    source.buffers = std::move(buffers);
    throw;
  }
  source.buffers = std::move(buffers);
  return m;
}

// Channels of morph weights of meshes that were replaced go; glTF wants at least one channel per
// animation, so one left without any goes too.
void DropEmptyAnimations(tinygltf::Model& m, const std::set<int>& replaced) {
  for (tinygltf::Animation& animation : m.animations)
    std::erase_if(animation.channels, [&](const tinygltf::AnimationChannel& c) {
      return c.target_path == "weights" && replaced.count(c.target_node) > 0;
    });
  std::erase_if(m.animations, [](const tinygltf::Animation& a) { return a.channels.empty(); });
}

// Meshes nothing draws are left out; returns the new index of each old mesh (-1: left out).
std::vector<int> DropUndrawnMeshes(tinygltf::Model& m) {
  std::vector<int> meshMap(m.meshes.size(), -1);
  for (const tinygltf::Node& n : m.nodes)
    if (n.mesh >= 0 && static_cast<size_t>(n.mesh) < meshMap.size()) meshMap[static_cast<size_t>(n.mesh)] = 0;
  std::vector<tinygltf::Mesh> meshes;
  for (size_t i = 0; i < m.meshes.size(); ++i)
    if (meshMap[i] == 0) {
      meshMap[i] = static_cast<int>(meshes.size());
      meshes.push_back(std::move(m.meshes[i]));
    }
  m.meshes = std::move(meshes);
  for (tinygltf::Node& n : m.nodes)
    if (n.mesh >= 0) n.mesh = meshMap[static_cast<size_t>(n.mesh)];
  return meshMap;
}

// Calls `visit(int& accessor)` on every accessor reference of the model.
template <typename Model, typename Visit>
void ForEachAccessorUse(Model& m, Visit visit) {
  for (auto& mesh : m.meshes)
    for (auto& p : mesh.primitives) {
      for (auto& [name, a] : p.attributes) visit(a);
      visit(p.indices);
      for (auto& target : p.targets)
        for (auto& [name, a] : target) visit(a);
    }
  for (auto& s : m.skins) visit(s.inverseBindMatrices);
  for (auto& an : m.animations)
    for (auto& s : an.samplers) {
      visit(s.input);
      visit(s.output);
    }
}

void DropUnusedAccessors(tinygltf::Model& m) {
  std::vector<uint8_t> used(m.accessors.size(), 0);
  ForEachAccessorUse(std::as_const(m), [&](int a) {
    if (a >= 0 && static_cast<size_t>(a) < used.size()) used[static_cast<size_t>(a)] = 1;
  });
  std::vector<int> map(m.accessors.size(), -1);
  std::vector<tinygltf::Accessor> accessors;
  for (size_t i = 0; i < m.accessors.size(); ++i)
    if (used[i]) {
      map[i] = static_cast<int>(accessors.size());
      accessors.push_back(std::move(m.accessors[i]));
    }
  m.accessors = std::move(accessors);
  ForEachAccessorUse(m, [&](int& a) {
    if (a >= 0) a = static_cast<size_t>(a) < map.size() ? map[static_cast<size_t>(a)] : -1;
  });
}

// Copies the views still in use out of the source buffers into `blob`, in order, and points
// accessors and images at their new indices.
void PackUsedViews(tinygltf::Model& m, const std::vector<tinygltf::Buffer>& buffers, size_t extraBytes,
                   gltf::GltfBlob& blob, const std::string& file) {
  std::vector<uint8_t> used(m.bufferViews.size(), 0);
  auto use = [&](int v) {
    if (v >= 0 && static_cast<size_t>(v) < used.size()) used[static_cast<size_t>(v)] = 1;
  };
  for (const tinygltf::Accessor& a : m.accessors) {
    use(a.bufferView);
    if (a.sparse.isSparse) {
      use(a.sparse.indices.bufferView);
      use(a.sparse.values.bufferView);
    }
  }
  for (const tinygltf::Image& im : m.images) use(im.bufferView);

  size_t total = extraBytes;
  for (size_t v = 0; v < m.bufferViews.size(); ++v)
    if (used[v]) total += m.bufferViews[v].byteLength + 4;
  std::vector<tinygltf::BufferView> views;
  std::vector<int> map(m.bufferViews.size(), -1);
  blob.data.reserve(total);
  for (size_t v = 0; v < m.bufferViews.size(); ++v) {
    if (!used[v]) continue;
    tinygltf::BufferView view = m.bufferViews[v];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= buffers.size())
      throw MeshFileError(file, fmt::format("buffer view {} names buffer {}, which does not exist", v, view.buffer));
    const auto& from = buffers[static_cast<size_t>(view.buffer)].data;
    if (view.byteOffset > from.size() || view.byteLength > from.size() - view.byteOffset)
      throw MeshFileError(file, fmt::format("buffer view {} lies outside its buffer", v));
    while (blob.data.size() % 4 != 0) blob.data.push_back(0);
    const size_t at = blob.data.size();
    blob.data.insert(blob.data.end(), from.begin() + static_cast<std::ptrdiff_t>(view.byteOffset),
                     from.begin() + static_cast<std::ptrdiff_t>(view.byteOffset + view.byteLength));
    view.buffer = 0;
    view.byteOffset = at;
    map[v] = static_cast<int>(views.size());
    views.push_back(std::move(view));
  }
  m.bufferViews = std::move(views);
  auto remap = [&](int& v) {
    if (v >= 0) v = static_cast<size_t>(v) < map.size() ? map[static_cast<size_t>(v)] : -1;
  };
  for (tinygltf::Accessor& a : m.accessors) {
    remap(a.bufferView);
    if (a.sparse.isSparse) {
      remap(a.sparse.indices.bufferView);
      remap(a.sparse.values.bufferView);
    }
  }
  for (tinygltf::Image& im : m.images) remap(im.bufferView);
}

// Images read from files or data URIs are embedded, so the output stands alone.
void EmbedImages(tinygltf::Model& m, const std::vector<std::vector<uint8_t>>& imageBytes, gltf::GltfBlob& blob) {
  for (size_t i = 0; i < m.images.size(); ++i) {
    tinygltf::Image& im = m.images[i];
    im.image.clear();
    if (im.bufferView >= 0 || i >= imageBytes.size() || imageBytes[i].empty()) continue;
    const std::string mime = MimeOf(im);
    if (mime.empty()) continue;
    const std::vector<uint8_t>& bytes = imageBytes[i];
    im.bufferView = blob.AddView(bytes.data(), bytes.size(), 0);
    m.bufferViews.back().target = 0;
    im.mimeType = mime;
    im.uri.clear();
  }
}

// Names from outside (OBJ objects and materials) are bytes; JSON strings are UTF-8, so a byte
// sequence that is not becomes U+FFFD.
std::string Utf8(const std::string& s) {
  const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return s;
  return nlohmann::json::parse(nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
      .get<std::string>();
}

void MakeNamesUtf8(tinygltf::Model& m) {
  for (auto& n : m.nodes) n.name = Utf8(n.name);
  for (auto& x : m.meshes) x.name = Utf8(x.name);
  for (auto& x : m.materials) x.name = Utf8(x.name);
}

// glTF has no empty meshes: a mesh that welded to nothing is dropped from its nodes.
void DetachEmptyMeshes(tinygltf::Model& m) {
  for (tinygltf::Node& n : m.nodes)
    if (n.mesh >= 0 && m.meshes[static_cast<size_t>(n.mesh)].primitives.empty()) {
      n.mesh = -1;
      n.skin = -1;
    }
}

// The document's JSON for a buffer of `binSize` bytes (none when there are no views).
nlohmann::json DocumentJson(tinygltf::Model& m, size_t binSize, const std::string& file) {
  m.buffers.assign(1, tinygltf::Buffer{});
  if (m.asset.version.empty()) m.asset.version = "2.0";
  // The JSON comes from the library with an empty buffer; the bytes go to the file directly.
  tinygltf::TinyGLTF writer;
  writer.SetImageWriter(&NoImageWrite, nullptr);
  std::ostringstream stream;
  if (!writer.WriteGltfSceneToStream(&m, stream, false, true)) throw MeshFileError(file, "the glTF writer failed");
  const std::string glb = std::move(stream).str();
  if (glb.size() < 20) throw MeshFileError(file, "the glTF writer gave no data");
  uint32_t jsonLength = 0;
  std::memcpy(&jsonLength, glb.data() + 12, 4);
  nlohmann::json doc = nlohmann::json::parse(glb.substr(20, jsonLength));
  // Unused meshes may leave the library's empty lists behind; the buffer gets its real size.
  doc["buffers"] = nlohmann::json::array({{{"byteLength", binSize}}});
  if (m.bufferViews.empty()) doc.erase("buffers");
  return doc;
}

struct Encoded {
  nlohmann::json json;
  std::vector<uint8_t> bin;
};

Encoded Encode(GltfDocument::Impl& impl, const std::string& file) {
  // The document stays as it is (it may be written again).
  tinygltf::Model m = CopyWithoutBuffers(impl.model);
  DropEmptyAnimations(m, impl.replaced);
  const std::vector<int> meshMap = DropUndrawnMeshes(m);
  DropUnusedAccessors(m);
  size_t imageBytes = 0;
  for (const std::vector<uint8_t>& bytes : impl.imageBytes) imageBytes += bytes.size() + 4;
  gltf::GltfBlob blob(m);
  PackUsedViews(m, impl.model.buffers, imageBytes, blob, file);
  EmbedImages(m, impl.imageBytes, blob);
  // The pieces and the meshes built from a model.
  for (const auto& [mesh, piece] : impl.pending) {
    if (mesh < 0 || static_cast<size_t>(mesh) >= meshMap.size() || meshMap[static_cast<size_t>(mesh)] < 0) continue;
    EncodePiece(m, blob, meshMap[static_cast<size_t>(mesh)], piece, file);
  }
  DetachEmptyMeshes(m);
  MakeNamesUtf8(m);
  while (blob.data.size() % 4 != 0) blob.data.push_back(0);
  Encoded out;
  out.json = DocumentJson(m, blob.data.size(), file);
  out.bin = std::move(blob.data);
  return out;
}

// Names that came from outside (OBJ objects, materials) may hold bytes that are not UTF-8;
// JSON strings must not.
std::string Dump(const nlohmann::json& json, int indent) {
  return json.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool IsGlb(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".glb";
}

// The binary container around the JSON and the buffer: its 12-byte header, the JSON chunk's
// header and the JSON padded to 4 bytes, and (when there is a buffer) the BIN chunk's header.
struct GlbFrame {
  std::array<uint32_t, 5> head{};
  std::string json;
  std::array<uint32_t, 2> binHeader{};
  bool hasBin = false;

  GlbFrame(const Encoded& e) : json(Dump(e.json, -1)), hasBin(e.json.contains("buffers")) {
    while (json.size() % 4 != 0) json.push_back(' ');
    const auto length = static_cast<uint32_t>(12 + 8 + json.size() + (hasBin ? 8 + e.bin.size() : 0));
    head = {0x46546C67u, 2u, length, static_cast<uint32_t>(json.size()), 0x4E4F534Au};
    binHeader = {static_cast<uint32_t>(e.bin.size()), 0x004E4942u};
  }
};

template <typename T>
std::span<const uint8_t> Bytes(const T& data) {
  return {reinterpret_cast<const uint8_t*>(data.data()), data.size() * sizeof(data[0])};
}

}  // namespace

std::vector<uint8_t> GltfDocument::EncodeGlb(const std::string& nameForErrors) const {
  const Encoded e = Encode(*impl_, nameForErrors);
  const GlbFrame frame(e);
  std::vector<uint8_t> out;
  for (std::span<const uint8_t> part :
       {Bytes(frame.head), Bytes(frame.json), frame.hasBin ? Bytes(frame.binHeader) : std::span<const uint8_t>(),
        frame.hasBin ? Bytes(e.bin) : std::span<const uint8_t>()})
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

void GltfDocument::Save(const fs::path& path) const {
  Encoded e = Encode(*impl_, path.string());
  AtomicFileSet files;
  if (IsGlb(path)) {
    const GlbFrame frame(e);
    std::vector<std::span<const uint8_t>> parts = {Bytes(frame.head), Bytes(frame.json)};
    if (frame.hasBin) parts.insert(parts.end(), {Bytes(frame.binHeader), Bytes(e.bin)});
    files.Write(path, parts);
  } else {
    // The .bin first: a .gltf never names a buffer file that is not there yet.
    const fs::path bin = fs::path(path).replace_extension(".bin");
    if (e.json.contains("buffers")) {
      e.json["buffers"][0]["uri"] = bin.filename().string();
      files.Write(bin, e.bin);
    }
    files.Write(path, Bytes(Dump(e.json, 1)));
  }
  files.Commit();
}

}  // namespace core
