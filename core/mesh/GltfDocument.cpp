/*
 * Holds an editable glTF model and writes it out as one self-contained .glb or as JSON with a .bin
 * beside it. Load and FromModel fill the model in impl_; ReplaceNodeMesh, like FromModel, adds
 * only empty meshes and queues their geometry in impl_->pending. Save works on a copy: it drops
 * unused meshes, accessors and views, packs the remaining bytes into one blob, then encodes the
 * queued pieces through WeldMesh and EncodeMesh. That order matters, because the encoded pieces
 * append to lists that must already have their final numbering.
 */
#include "core/mesh/GltfDocument.h"

#include <fmt/format.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "core/math/Hash.h"
#include "core/mesh/GltfBlob.h"
#include "core/mesh/GltfDocumentImpl.h"
#include "core/mesh/GltfFile.h"
#include "core/mesh/MeshFileError.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// Buffer view targets: the first marks vertex attributes, the second triangle indices.
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;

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

[[noreturn]] void Fail(const fs::path& path, const std::string& what) { throw MeshFileError(path.string(), what); }

}  // namespace

// Merges vertices whose attributes all match bit for bit, in place, and drops triangles that
// collapse. Vertices A, B, A, C give remap 0, 1, 0, 2 and three kept vertices. Triangle indices
// must lie within the vertex list, as they are used unchecked. Vertices that no triangle names are
// still kept.
WeldedCounts WeldMesh(MeshData& mesh) {
  const size_t n = mesh.vertices.size();
  // An attribute takes part only when it has one entry per vertex; otherwise it is neither
  // compared nor resized.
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
        // Only triangles touching a vertex without a direction need a face normal.
        if (!bad[a] && !bad[b] && !bad[c]) continue;
        bool ok = false;
        // The cross product of two edges follows the winding of a, b, c; swapping two corners
        // would flip the normal.
        Vec3 face = Unit(Vec3::Cross(mesh.vertices[b] - mesh.vertices[a], mesh.vertices[c] - mesh.vertices[a]), ok);
        if (!ok) face = Vec3(0, 0, 1);
        // Clearing the flag makes the first triangle that uses the vertex decide its normal, and
        // later ones leave it alone.
        for (size_t v : {a, b, c})
          if (bad[v]) mesh.normals[v] = face, bad[v] = 0;
      }
    }
    // Whatever is still flagged belongs to no triangle, so it gets a fixed direction.
    for (size_t v = 0; v < n; ++v)
      if (bad[v]) mesh.normals[v] = Vec3(0, 0, 1);
  }
  // This has to come before hashing, since -0 and +0 would otherwise land in different slots and
  // never merge.
  for (Vec3& p : mesh.vertices) p = Vec3(Canonical(p.x), Canonical(p.y), Canonical(p.z));
  if (hasUv)
    for (Vec2& t : mesh.uv) t = Vec2(Canonical(t.x), Canonical(t.y));
  if (hasWeights)
    for (SkinWeight& w : mesh.boneWeights) w = NormalisedWeight(w);

  // Bone weights are left out of the hash. Vertices that differ only in weights share a probe
  // chain, and the comparison in same keeps them apart.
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
    // Comparing bytes agrees with the hash, which also reads bits, and lets identical NaN patterns
    // match where == would not.
    const auto bits = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof(x)) == 0; };
    return bits(mesh.vertices[a], mesh.vertices[b]) && (!hasNormals || bits(mesh.normals[a], mesh.normals[b])) &&
           (!hasUv || bits(mesh.uv[a], mesh.uv[b])) && (!hasWeights || mesh.boneWeights[a] == mesh.boneWeights[b]);
  };

  // A power of two lets the mask replace a modulo, and at least twice the vertex count keeps half
  // the slots empty, so every probe ends. For 100 vertices the size goes 16, 32, 64, 128, 256.
  size_t size = 16;
  while (size < 2 * n) size *= 2;
  const size_t mask = size - 1;
  std::vector<int32_t> table(size, -1);
  std::vector<int32_t> remap(n);
  int32_t kept = 0;
  // kept never exceeds v, so compaction overwrites only entries already read, and vertex v is
  // still intact when it is hashed and compared.
  for (size_t v = 0; v < n; ++v) {
    // Linear probing: a slot taken by a different vertex sends the search to the next one,
    // wrapping at the end of the table.
    for (size_t h = hashOf(v) & mask;; h = (h + 1) & mask) {
      const int32_t slot = table[h];
      if (slot < 0) {
        table[h] = static_cast<int32_t>(v);
        remap[v] = kept;
        // Compact in place: the kept vertex moves to its new index.
        mesh.vertices[static_cast<size_t>(kept)] = mesh.vertices[v];
        if (hasNormals) mesh.normals[static_cast<size_t>(kept)] = mesh.normals[v];
        if (hasUv) mesh.uv[static_cast<size_t>(kept)] = mesh.uv[v];
        if (hasWeights) mesh.boneWeights[static_cast<size_t>(kept)] = mesh.boneWeights[v];
        table[h] = kept;
        ++kept;
        break;
      }
      // Slots hold new indices; the vertex there already sits at that index.
      if (same(static_cast<size_t>(slot), v)) {
        remap[v] = slot;
        break;
      }
    }
  }
  // Entries past kept are leftovers of vertices already moved or merged.
  const auto count = static_cast<size_t>(kept);
  mesh.vertices.resize(count);
  if (hasNormals) mesh.normals.resize(count);
  if (hasUv) mesh.uv.resize(count);
  if (hasWeights) mesh.boneWeights.resize(count);

  WeldedCounts counts{count, 0};
  for (int s = 0; s < mesh.SubMeshCount(); ++s) {
    std::vector<int32_t> t = mesh.GetTriangles(s);
    size_t out = 0;
    // An incomplete triple at the end of the list is ignored.
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
      const int32_t a = remap[static_cast<size_t>(t[i])], b = remap[static_cast<size_t>(t[i + 1])],
                    c = remap[static_cast<size_t>(t[i + 2])];
      // Welding can give two corners the same index, which leaves a triangle with no area.
      if (a == b || b == c || a == c) continue;
      // out never passes i, so the list can be filtered in place once the three corners have been
      // read.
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

// Encodes one mesh, welded, into `blob` and fills glTF mesh `target`'s primitives.
void EncodeMesh(tinygltf::Model& model, GltfBlob& blob, int target, const GltfDocument::Piece& piece,
                const fs::path& path) {
  // The piece's own mesh stays untouched, so a later Save starts from the same data; a piece
  // marked as welded skips both the copy and the work.
  MeshData copy;
  if (!piece.welded) {
    copy = *piece.mesh;
    WeldMesh(copy);
  }
  const MeshData& mesh = piece.welded ? *piece.mesh : copy;
  tinygltf::Mesh& gm = model.meshes[static_cast<size_t>(target)];
  gm.name = piece.name;
  gm.primitives.clear();
  // Returns with no primitives, which Save takes as the sign to detach the mesh from its nodes.
  if (mesh.vertices.empty()) return;
  // Infinity and NaN have no form in JSON, where the position bounds below are written.
  for (const Vec3& p : mesh.vertices)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      Fail(path, fmt::format("mesh \"{}\" has a position that is not finite", piece.name));

  // All submeshes share these vertex accessors; each primitive adds only its own indices and
  // material.
  std::map<std::string, int> attributes;
  const int positions = blob.AddArray(mesh.vertices, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, kArrayBuffer);
  {
    // Exactly the extremes of the data, as the format asks.
    Vec3 lo = mesh.vertices[0], hi = mesh.vertices[0];
    for (const Vec3& p : mesh.vertices) {
      lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
      hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    // Taken by index after AddArray, because each new accessor may move the list in memory.
    tinygltf::Accessor& a = model.accessors[static_cast<size_t>(positions)];
    a.minValues = {lo.x, lo.y, lo.z};
    a.maxValues = {hi.x, hi.y, hi.z};
  }
  attributes["POSITION"] = positions;
  if (mesh.normals.size() == mesh.vertices.size())
    attributes["NORMAL"] = blob.AddArray(mesh.normals, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, kArrayBuffer);
  if (piece.writeUv && mesh.uv.size() == mesh.vertices.size()) {
    std::vector<Vec2> flipped(mesh.uv.size());
    // glTF's uv origin is the top-left corner.
    for (size_t i = 0; i < mesh.uv.size(); ++i) flipped[i] = Vec2(mesh.uv[i].x, 1.0f - mesh.uv[i].y);
    attributes["TEXCOORD_0"] = blob.AddArray(flipped, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, kArrayBuffer);
  }
  if (piece.writeSkin && mesh.boneWeights.size() == mesh.vertices.size()) {
    std::vector<uint16_t> joints(4 * mesh.vertices.size());
    std::vector<float> weights(4 * mesh.vertices.size());
    for (size_t v = 0; v < mesh.boneWeights.size(); ++v)
      for (size_t k = 0; k < 4; ++k) {
        const SkinWeight& w = mesh.boneWeights[v];
        // A slot with zero weight is written as joint 0, so a stale bone index in it never reaches
        // the file.
        const bool used = w.weight[k] != 0.0f;
        joints[4 * v + k] = used ? static_cast<uint16_t>(std::clamp(w.boneIndex[k], 0, 65535)) : 0;
        weights[4 * v + k] = used ? w.weight[k] : 0.0f;
      }
    // AddArray would miscount here because it assumes 4-byte components: three vertices hold 12
    // joints in 24 bytes, and 24 / 16 gives 1. The count is therefore passed directly.
    attributes["JOINTS_0"] =
        blob.AddAccessor(blob.AddView(joints.data(), joints.size() * 2, kArrayBuffer),
                         TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, mesh.vertices.size());
    attributes["WEIGHTS_0"] = blob.AddAccessor(blob.AddView(weights.data(), weights.size() * 4, kArrayBuffer),
                                               TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, mesh.vertices.size());
  }
  for (int s = 0; s < mesh.SubMeshCount(); ++s) {
    const std::vector<int32_t>& tris = mesh.GetTriangles(s);
    // A skipped submesh does not shift the others' materials, which are looked up by submesh
    // number.
    if (tris.empty()) continue;
    tinygltf::Primitive p;
    p.attributes = attributes;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    // The signed indices are written as they are and declared unsigned, which gives the same bits
    // for values of zero and up.
    const int view = blob.AddView(tris.data(), tris.size() * 4, kElementArrayBuffer);
    p.indices = blob.AddAccessor(view, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, tris.size());
    const size_t index = static_cast<size_t>(s);
    // Submeshes beyond the material list get -1, meaning no material.
    p.material = index < piece.materials.size() ? piece.materials[index] : -1;
    gm.primitives.push_back(std::move(p));
  }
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

// Writes the parts back to back in the order given, replacing any existing file. The parts are
// only pointers, so their memory must outlive the call.
void WriteAll(const fs::path& path, const std::vector<std::pair<const void*, size_t>>& parts) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) Fail(path, "cannot open the file for writing");
  for (const auto& [data, size] : parts) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing before the check flushes buffered bytes, so an error that shows only at that point is
  // still reported.
  out.close();
  if (!out) Fail(path, "writing failed");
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

// The node keeps its transform and existing children but loses its mesh; each piece becomes a new
// child without a transform of its own, so it sits where the old mesh was. With 4 meshes and 10
// nodes, two pieces become meshes 4 and 5 on nodes 10 and 11. An empty span just removes the mesh.
void GltfDocument::ReplaceNodeMesh(int node, std::span<const Piece> pieces) {
  tinygltf::Model& m = impl_->model;
  if (node < 0 || static_cast<size_t>(node) >= m.nodes.size())
    throw std::out_of_range(fmt::format("node {} out of range ({} nodes)", node, m.nodes.size()));
  // Read before it is cleared below, since skinned pieces take it over.
  const int skin = m.nodes[static_cast<size_t>(node)].skin;
  // The old mesh stays in the list, and Save leaves it out if no other node draws it.
  m.nodes[static_cast<size_t>(node)].mesh = -1;
  m.nodes[static_cast<size_t>(node)].skin = -1;
  // Morph weights belong to the mesh that is gone; so do animations of them.
  m.nodes[static_cast<size_t>(node)].weights.clear();
  for (tinygltf::Animation& animation : m.animations)
    std::erase_if(animation.channels, [&](const tinygltf::AnimationChannel& c) {
      return c.target_node == node && c.target_path == "weights";
    });
  for (const Piece& piece : pieces) {
    // This index refers to the document's own list; Save translates it when it renumbers meshes.
    const int mesh = static_cast<int>(m.meshes.size());
    m.meshes.emplace_back();
    impl_->pending.emplace_back(mesh, piece);
    tinygltf::Node child;
    child.name = piece.name;
    child.mesh = mesh;
    child.skin = piece.writeSkin ? skin : -1;
    const int index = static_cast<int>(m.nodes.size());
    // Adding a node may move the whole list, so the parent is looked up again by index instead of
    // being held by reference.
    m.nodes.push_back(std::move(child));
    m.nodes[static_cast<size_t>(node)].children.push_back(index);
  }
}

void GltfDocument::Save(const fs::path& path) const {
  // The document stays as it is (Save may run again); its buffers are read, not copied.
  std::vector<tinygltf::Buffer> sourceBuffers = std::move(impl_->model.buffers);
  // With the buffers set aside, copying the model does not duplicate their bytes. Both the normal
  // and the failing path put them back. The document lacks its buffers during the copy, so no
  // other thread may use it meanwhile.
  tinygltf::Model m;
  try {
    m = impl_->model;
  } catch (...) {
    impl_->model.buffers = std::move(sourceBuffers);
    throw;
  }
  impl_->model.buffers = std::move(sourceBuffers);
  const std::vector<tinygltf::Buffer>& buffers = impl_->model.buffers;

  // Meshes nothing draws are left out.
  std::vector<int> meshMap(m.meshes.size(), -1);
  // Here 0 only marks a mesh as drawn; the next loop replaces it with the new index. If nodes use
  // meshes 1 and 3 of five, the map ends as -1, 0, -1, 1, -1.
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

  // Accessors and views still in use, then one buffer holding them.
  std::vector<uint8_t> accessorUsed(m.accessors.size(), 0);
  // Ignores negative and out-of-range indices, so optional references can be passed without a
  // check.
  auto useAccessor = [&](int a) {
    if (a >= 0 && static_cast<size_t>(a) < accessorUsed.size()) accessorUsed[static_cast<size_t>(a)] = 1;
  };
  // Only surviving meshes are walked, so data used solely by a dropped mesh is not marked. Queued
  // meshes have no primitives yet and add nothing.
  for (const tinygltf::Mesh& mesh : m.meshes)
    for (const tinygltf::Primitive& p : mesh.primitives) {
      for (const auto& [name, a] : p.attributes) useAccessor(a);
      useAccessor(p.indices);
      for (const auto& target : p.targets)
        for (const auto& [name, a] : target) useAccessor(a);
    }
  for (const tinygltf::Skin& s : m.skins) useAccessor(s.inverseBindMatrices);
  for (const tinygltf::Animation& an : m.animations)
    for (const tinygltf::AnimationSampler& s : an.samplers) {
      useAccessor(s.input);
      useAccessor(s.output);
    }
  std::vector<int> accessorMap(m.accessors.size(), -1);
  std::vector<tinygltf::Accessor> accessors;
  for (size_t i = 0; i < m.accessors.size(); ++i)
    if (accessorUsed[i]) {
      accessorMap[i] = static_cast<int>(accessors.size());
      accessors.push_back(std::move(m.accessors[i]));
    }
  m.accessors = std::move(accessors);
  // A negative index stays as it is, and one past the end becomes -1.
  auto remapAccessor = [&](int& a) {
    if (a >= 0) a = static_cast<size_t>(a) < accessorMap.size() ? accessorMap[static_cast<size_t>(a)] : -1;
  };
  for (tinygltf::Mesh& mesh : m.meshes)
    for (tinygltf::Primitive& p : mesh.primitives) {
      for (auto& [name, a] : p.attributes) remapAccessor(a);
      remapAccessor(p.indices);
      for (auto& target : p.targets)
        for (auto& [name, a] : target) remapAccessor(a);
    }
  for (tinygltf::Skin& s : m.skins) remapAccessor(s.inverseBindMatrices);
  for (tinygltf::Animation& an : m.animations)
    for (tinygltf::AnimationSampler& s : an.samplers) {
      remapAccessor(s.input);
      remapAccessor(s.output);
    }

  std::vector<uint8_t> viewUsed(m.bufferViews.size(), 0);
  auto useView = [&](int v) {
    if (v >= 0 && static_cast<size_t>(v) < viewUsed.size()) viewUsed[static_cast<size_t>(v)] = 1;
  };
  // Runs on the reduced accessor list, so views behind dropped accessors go as well. Sparse
  // accessors can name two further views.
  for (const tinygltf::Accessor& a : m.accessors) {
    useView(a.bufferView);
    if (a.sparse.isSparse) {
      useView(a.sparse.indices.bufferView);
      useView(a.sparse.values.bufferView);
    }
  }
  for (const tinygltf::Image& im : m.images) useView(im.bufferView);

  // An estimate for reserve: 4 extra bytes per item cover the up to 3 bytes of padding. Queued
  // meshes are not counted, so the blob may still grow.
  size_t total = 0;
  for (size_t v = 0; v < m.bufferViews.size(); ++v)
    if (viewUsed[v]) total += m.bufferViews[v].byteLength + 4;
  for (const std::vector<uint8_t>& bytes : impl_->imageBytes) total += bytes.size() + 4;
  std::vector<tinygltf::BufferView> views;
  std::vector<int> viewMap(m.bufferViews.size(), -1);
  // The blob refers to m itself, so AddView appends to m.bufferViews. It must not be called until
  // the reduced list is in place below, or its views would be lost.
  GltfBlob blob(m);
  blob.data.reserve(total);
  for (size_t v = 0; v < m.bufferViews.size(); ++v) {
    if (!viewUsed[v]) continue;
    // Copying the whole view keeps its stride and target; only the buffer and offset change.
    tinygltf::BufferView view = m.bufferViews[v];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= buffers.size())
      Fail(path, fmt::format("buffer view {} names buffer {}, which does not exist", v, view.buffer));
    const auto& from = buffers[static_cast<size_t>(view.buffer)].data;
    // Subtracting instead of adding offset and length avoids overflow. In a buffer of 100 bytes,
    // offset 90 with length 20 fails because 20 exceeds the 10 left.
    if (view.byteOffset > from.size() || view.byteLength > from.size() - view.byteOffset)
      Fail(path, fmt::format("buffer view {} lies outside its buffer", v));
    while (blob.data.size() % 4 != 0) blob.data.push_back(0);
    const size_t at = blob.data.size();
    blob.data.insert(blob.data.end(), from.begin() + static_cast<std::ptrdiff_t>(view.byteOffset),
                     from.begin() + static_cast<std::ptrdiff_t>(view.byteOffset + view.byteLength));
    view.buffer = 0;
    view.byteOffset = at;
    viewMap[v] = static_cast<int>(views.size());
    views.push_back(std::move(view));
  }
  m.bufferViews = std::move(views);
  auto remapView = [&](int& v) {
    if (v >= 0) v = static_cast<size_t>(v) < viewMap.size() ? viewMap[static_cast<size_t>(v)] : -1;
  };
  for (tinygltf::Accessor& a : m.accessors) {
    remapView(a.bufferView);
    if (a.sparse.isSparse) {
      remapView(a.sparse.indices.bufferView);
      remapView(a.sparse.values.bufferView);
    }
  }
  for (tinygltf::Image& im : m.images) remapView(im.bufferView);

  // Images read from files or data URIs are embedded, so the output stands alone.
  for (size_t i = 0; i < m.images.size(); ++i) {
    tinygltf::Image& im = m.images[i];
    // Decoded pixels are not needed, as the encoded bytes are what gets written.
    im.image.clear();
    // Images already in a view were carried over above, and those without kept bytes have nothing
    // to embed. imageBytes runs parallel to the image list.
    if (im.bufferView >= 0 || i >= impl_->imageBytes.size() || impl_->imageBytes[i].empty()) continue;
    const std::string mime = MimeOf(im);
    if (mime.empty()) continue;
    const std::vector<uint8_t>& bytes = impl_->imageBytes[i];
    im.bufferView = blob.AddView(bytes.data(), bytes.size(), 0);
    m.bufferViews.back().target = 0;
    im.mimeType = mime;
    // The image now lives in a buffer view, and glTF allows a view or a uri but not both.
    im.uri.clear();
  }

  // The pieces and the meshes built from a model.
  for (const auto& [mesh, piece] : impl_->pending) {
    // Skips geometry whose mesh no node draws any more, such as a queued model mesh that
    // ReplaceNodeMesh has since replaced.
    if (mesh < 0 || static_cast<size_t>(mesh) >= meshMap.size() || meshMap[static_cast<size_t>(mesh)] < 0) continue;
    EncodeMesh(m, blob, meshMap[static_cast<size_t>(mesh)], piece, path);
  }
  // glTF has no empty meshes: a mesh that welded to nothing is dropped from its nodes.
  for (tinygltf::Node& n : m.nodes)
    if (n.mesh >= 0 && m.meshes[static_cast<size_t>(n.mesh)].primitives.empty()) {
      // The skin goes too, since it has meaning only on a node with a mesh.
      n.mesh = -1;
      n.skin = -1;
    }
  while (blob.data.size() % 4 != 0) blob.data.push_back(0);

  // One empty buffer stands in for the blob while the library writes; its real length is set in
  // the JSON below.
  m.buffers.assign(1, tinygltf::Buffer{});
  if (m.asset.version.empty()) m.asset.version = "2.0";
  // The JSON comes from the library with an empty buffer; the bytes go to the file directly.
  tinygltf::TinyGLTF writer;
  writer.SetImageWriter(&NoImageWrite, nullptr);
  std::ostringstream stream;
  // Asks for compact binary output, from which only the JSON chunk is taken.
  if (!writer.WriteGltfSceneToStream(&m, stream, false, true)) Fail(path, "the glTF writer failed");
  const std::string glb = std::move(stream).str();
  // 20 bytes are the 12-byte file header plus the 8-byte header of the first chunk. The chunk's
  // length sits at offset 12 and its JSON starts at 20.
  if (glb.size() < 20) Fail(path, "the glTF writer gave no data");
  uint32_t jsonLength = 0;
  std::memcpy(&jsonLength, glb.data() + 12, 4);
  nlohmann::json doc = nlohmann::json::parse(glb.substr(20, jsonLength));
  // Unused meshes may leave the library's empty lists behind; the buffer gets its real size.
  doc["buffers"] = nlohmann::json::array({{{"byteLength", blob.data.size()}}});
  // Without views the blob holds nothing, so no buffer is declared and no binary chunk or .bin
  // file is written.
  if (m.bufferViews.empty()) doc.erase("buffers");

  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".glb") {
    std::string json = doc.dump();
    while (json.size() % 4 != 0) json.push_back(' ');
    const bool hasBin = doc.contains("buffers");
    // 12 bytes of file header, then 8 bytes of header for each chunk plus its content: 100 bytes
    // of JSON and 40 of data give 12 + 8 + 100 + 8 + 40 = 168. Both contents are already padded to
    // multiples of 4.
    const auto length = static_cast<uint32_t>(12 + 8 + json.size() + (hasBin ? 8 + blob.data.size() : 0));
    const uint32_t header[3] = {0x46546C67u, 2u, length};
    const uint32_t jsonHeader[2] = {static_cast<uint32_t>(json.size()), 0x4E4F534Au};
    const uint32_t binHeader[2] = {static_cast<uint32_t>(blob.data.size()), 0x004E4942u};
    // The parts point into these arrays, json and blob.data, so none of them may change before
    // WriteAll returns.
    std::vector<std::pair<const void*, size_t>> parts = {{header, 12}, {jsonHeader, 8}, {json.data(), json.size()}};
    if (hasBin) {
      parts.emplace_back(binHeader, 8);
      parts.emplace_back(blob.data.data(), blob.data.size());
    }
    WriteAll(path, parts);
    return;
  }
  // Any extension other than .glb takes this path: model.gltf gets model.bin in the same folder.
  const fs::path bin = fs::path(path).replace_extension(".bin");
  if (doc.contains("buffers")) {
    // Only the file name is stored, so the pair can be moved together to another folder.
    doc["buffers"][0]["uri"] = bin.filename().string();
    WriteAll(bin, {{blob.data.data(), blob.data.size()}});
  }
  const std::string json = doc.dump(1);
  WriteAll(path, {{json.data(), json.size()}});
}

}  // namespace core
