/*
 * Turns a list of meshes into the bytes of one binary glTF file. EncodeGlb feeds the entries in
 * order to a single GlbEncoder, which collects nodes, meshes and skins in one shared model and the
 * binary data in one shared blob. Finish joins the two and serialises them. Elements refer to each
 * other by index, taken from the vector sizes at the time of the append, so the order of appends
 * matters.
 */
#include <fmt/format.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>

#include "core/mesh/GltfBlob.h"
#include "core/mesh/GltfFile.h"
#include "core/mesh/MeshFileError.h"
#include "core/mesh/MeshFileUtil.h"

namespace core {
namespace {

class GlbEncoder {
 public:
  explicit GlbEncoder(std::string target) : target_(std::move(target)) {
    model_.asset.version = "2.0";
    model_.asset.generator = "ragslice";
    model_.scenes.emplace_back();
    model_.defaultScene = 0;
  }

  // The mesh's own node is appended before its joints, because AddSkin numbers the joints from the
  // current node count. A first mesh with two bones takes node 0 and joints 1 and 2, and the next
  // mesh gets node 3.
  void Add(const GlbMesh& entry, size_t index) {
    if (!entry.mesh) Fail(fmt::format("mesh {} is null", index));
    const MeshData& mesh = *entry.mesh;
    const std::string what = fmt::format("mesh {} \"{}\"", index, mesh.name);
    if (mesh.TriangleCount() == 0) Fail(what + " has no triangles");
    // Weights alone decide this: a mesh with bind poses but no weights is written without a skin.
    const bool skinned = !mesh.boneWeights.empty();
    if (skinned) CheckSkin(entry, what);

    const int meshIndex = static_cast<int>(model_.meshes.size());
    model_.meshes.emplace_back().name = mesh.name;
    gltf::MeshEncoding encoding;
    encoding.writeSkin = skinned;
    gltf::EncodeMesh(model_, blob_, meshIndex, mesh, encoding, target_, what);

    tinygltf::Node node;
    node.name = mesh.name;
    node.mesh = meshIndex;
    const int nodeIndex = static_cast<int>(model_.nodes.size());
    model_.nodes.push_back(std::move(node));
    model_.scenes[0].nodes.push_back(nodeIndex);
    // AddSkin grows model_.nodes and may reallocate it. The right side of an assignment is
    // evaluated first, so the element is looked up after that growth; a reference taken before the
    // call would dangle.
    if (skinned) model_.nodes[static_cast<size_t>(nodeIndex)].skin = AddSkin(entry);
  }

  std::vector<uint8_t> Finish() {
    tinygltf::Buffer buffer;
    // The bytes are moved out of the blob, so Finish is for one call, after the last Add.
    buffer.data = std::move(blob_.data);
    model_.buffers.push_back(std::move(buffer));
    tinygltf::TinyGLTF writer;
    std::ostringstream stream;
    // The two flags turn pretty printing off and binary output on.
    if (!writer.WriteGltfSceneToStream(&model_, stream, false, true)) Fail("the glTF writer failed");
    const std::string bytes = std::move(stream).str();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const { throw MeshFileError(target_, what); }

  // Runs before Add has appended anything for the entry. Names and parents may each be left empty,
  // but otherwise need one element per bind pose, because AddSkin indexes them by bone.
  void CheckSkin(const GlbMesh& entry, const std::string& what) const {
    const MeshData& mesh = *entry.mesh;
    const size_t bones = mesh.bindposes.size();
    if (bones == 0) Fail(what + " has skin weights but no bind poses");
    if (!entry.boneNames.empty() && entry.boneNames.size() != bones)
      Fail(fmt::format("{}: {} bone names for {} bind poses", what, entry.boneNames.size(), bones));
    if (!entry.boneParents.empty() && entry.boneParents.size() != bones)
      Fail(fmt::format("{}: {} bone parents for {} bind poses", what, entry.boneParents.size(), bones));
    for (size_t b = 0; b < entry.boneParents.size(); ++b) {
      const int p = entry.boneParents[b];
      if (p < -1 || p >= static_cast<int>(bones))
        Fail(fmt::format("{}: bone {} has parent {}, out of range", what, b, p));
      // Walking up more steps than there are bones means a cycle.
      size_t steps = 0;
      for (int q = p; q >= 0; q = entry.boneParents[static_cast<size_t>(q)])
        if (++steps > bones) Fail(fmt::format("{}: bone {} is part of a cycle of parents", what, b));
    }
    for (size_t b = 0; b < bones; ++b) {
      const float det = mesh.bindposes[b].Determinant();
      // AddSkin inverts every bind pose, and a zero determinant has no inverse. NaN compares
      // unequal to zero, hence the separate finite test.
      if (det == 0 || !std::isfinite(det)) Fail(fmt::format("{}: bind pose {} cannot be inverted", what, b));
    }
  }

  int AddView(const void* data, size_t size, int target) { return blob_.AddView(data, size, target); }
  int AddAccessor(int view, int componentType, int type, size_t count) {
    return blob_.AddAccessor(view, componentType, type, count);
  }

  // Here count is in elements, not floats, and fill writes the components of element i at the
  // pointer it gets. Three MAT4 elements make 3 * 16 = 48 floats, or 192 bytes.
  template <typename Fill>
  int AddFloats(size_t count, int type, Fill fill, int target = TINYGLTF_TARGET_ARRAY_BUFFER) {
    const auto components = static_cast<size_t>(gltf::ComponentCount(type));
    std::vector<float> data(count * components);
    for (size_t i = 0; i < count; ++i) fill(i, data.data() + i * components);
    const int view = AddView(data.data(), data.size() * sizeof(float), target);
    return AddAccessor(view, TINYGLTF_COMPONENT_TYPE_FLOAT, type, count);
  }

  // Appends one node per bind pose in a contiguous run, so bone b is node firstJoint + b, and
  // returns the index of the new skin.
  int AddSkin(const GlbMesh& entry) {
    const MeshData& mesh = *entry.mesh;
    const size_t bones = mesh.bindposes.size();
    const int firstJoint = static_cast<int>(model_.nodes.size());
    std::vector<Mat4> world(bones);
    for (size_t b = 0; b < bones; ++b) world[b] = mesh.bindposes[b].Inverse();
    std::vector<int> roots;
    for (size_t b = 0; b < bones; ++b) {
      const int parent = entry.boneParents.empty() ? -1 : entry.boneParents[b];
      // A bind pose is the inverse of its bone's world matrix, so the parent's bind pose serves
      // directly as the inverse parent world. With the parent at x = 1 and the child at x = 3, the
      // local offset is -1 + 3 = 2.
      const Mat4 local = parent < 0 ? world[b] : mesh.bindposes[static_cast<size_t>(parent)] * world[b];
      ModelNode trs;
      trs.SetLocalMatrix(local);
      tinygltf::Node node;
      node.name = entry.boneNames.empty() ? fmt::format("bone{}", b) : entry.boneNames[b];
      node.translation = {trs.translation.x, trs.translation.y, trs.translation.z};
      node.rotation = {trs.rotation.x, trs.rotation.y, trs.rotation.z, trs.rotation.w};
      node.scale = {trs.scale.x, trs.scale.y, trs.scale.z};
      model_.nodes.push_back(std::move(node));
      if (parent < 0) roots.push_back(firstJoint + static_cast<int>(b));
    }
    // Children are linked in a second pass because a parent may have a higher index than its
    // child. With parents {1, -1}, bone 0 hangs under a node that did not exist yet when bone 0
    // was appended.
    for (size_t b = 0; b < entry.boneParents.size(); ++b)
      if (entry.boneParents[b] >= 0)
        model_.nodes[static_cast<size_t>(firstJoint + entry.boneParents[b])].children.push_back(firstJoint +
                                                                                                static_cast<int>(b));
    // Only roots are listed in the scene; the other joints are reached through their parents.
    // Without parent data every bone is a root.
    for (int r : roots) model_.scenes[0].nodes.push_back(r);

    tinygltf::Skin skin;
    skin.name = mesh.name;
    // Joints keep bind pose order, so entry i here matches inverse bind matrix i below.
    for (size_t b = 0; b < bones; ++b) skin.joints.push_back(firstJoint + static_cast<int>(b));
    // Not vertex data, so the view names no target.
    skin.inverseBindMatrices = AddFloats(
        bones, TINYGLTF_TYPE_MAT4,
        [&](size_t i, float* out) {
          std::memcpy(out, mesh.bindposes[i].m.data(), 16 * sizeof(float));  // both column-major
        },
        0);
    // The skeleton property is optional and names one node, so it stays unset when there are
    // several roots.
    if (roots.size() == 1) skin.skeleton = roots[0];
    model_.skins.push_back(std::move(skin));
    return static_cast<int>(model_.skins.size() - 1);
  }

  std::string target_;
  tinygltf::Model model_;
  // Built from model_, so it must stay declared after it: members are initialised in declaration
  // order.
  gltf::GltfBlob blob_{model_};
};

}  // namespace

std::vector<uint8_t> EncodeGlb(std::span<const GlbMesh> meshes, const std::string& sourceName) {
  if (meshes.empty()) throw MeshFileError(sourceName, "no meshes to write");
  GlbEncoder encoder(sourceName);
  for (size_t i = 0; i < meshes.size(); ++i) encoder.Add(meshes[i], i);
  return encoder.Finish();
}

// Encoding finishes before the write starts, so a rejected mesh leaves an existing file untouched.
void WriteGlb(const std::filesystem::path& path, std::span<const GlbMesh> meshes) {
  meshfile::WriteFileBytes(path, EncodeGlb(meshes, path.string()));
}

}  // namespace core
