/*
 * Cuts the meshes of a model with one plane and can put the halves back into its glTF document.
 * MeshInstances lists every drawn mesh with its path and placement, Choose narrows that list by
 * name, and CutModel carries the plane into each mesh's own space, slices there and welds the two
 * halves. The source model is only read, so PlacePieces can afterwards consult it for materials,
 * texture coordinates and submesh counts. It needs the document that belongs to the same model,
 * because nodes are addressed by index.
 */
#include "modelcut/ModelCut.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <future>
#include <set>

namespace modelcut {
namespace {

using core::Mat4;
using core::Vec3;

// The chain from `node` up to its root is walked at most this far: a hand-made hierarchy may
// loop (loaded files cannot).
struct Hierarchy {
  std::vector<size_t> depth;  // 0 for a root
  // Index of the topmost node above each node, a root naming itself; -1 marks a node not placed
  // yet.
  std::vector<int> root;

  explicit Hierarchy(const std::vector<core::ModelNode>& nodes) : depth(nodes.size(), 0), root(nodes.size(), -1) {
    const size_t n = nodes.size();
    std::vector<size_t> chain;
    for (size_t start = 0; start < n; ++start) {
      // Up to the first node already placed (or a root), then back down: each node once.
      chain.clear();
      size_t i = start;
      // The size limit ends the climb in a loop after n + 1 entries. With two nodes that are each
      // other's parent, starting at 0 gives the chain 0, 1, 0. On the way back node 0 finds its
      // parent unplaced and becomes a root, node 1 gets depth 1 below it, and the repeated 0 is
      // skipped.
      while (root[i] < 0 && chain.size() <= n) {
        chain.push_back(i);
        const int p = nodes[i].parent;
        if (p < 0 || static_cast<size_t>(p) >= n) break;
        i = static_cast<size_t>(p);
      }
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (root[*it] >= 0) continue;
        const int p = nodes[*it].parent;
        const bool placed = p >= 0 && static_cast<size_t>(p) < n && root[static_cast<size_t>(p)] >= 0;
        depth[*it] = placed ? depth[static_cast<size_t>(p)] + 1 : 0;
        root[*it] = placed ? root[static_cast<size_t>(p)] : static_cast<int>(*it);
      }
    }
  }
};

std::string NodeName(const core::ModelFile& model, size_t node) {
  const std::string& name = model.nodes[node].name;
  return name.empty() ? fmt::format("node{}", node) : name;
}

// At most kMaxPathNames names, so that paths cost the same for every node of a deep chain.
std::string NodePath(const core::ModelFile& model, const Hierarchy& h, size_t node) {
  // A path that is too long keeps its root and the names nearest the node. If the limit were 4, a
  // node at depth 9 would read as root/.../a/b/c. The loop below stops on the number of names,
  // which never exceeds the depth plus one, so it does not follow a parent index that is out of
  // range or a loop.
  const bool elided = h.depth[node] + 1 > kMaxPathNames;
  const size_t shown = elided ? kMaxPathNames - 1 : h.depth[node] + 1;
  std::vector<std::string> names;
  for (int at = static_cast<int>(node); at >= 0 && names.size() < shown;
       at = model.nodes[static_cast<size_t>(at)].parent)
    names.push_back(NodeName(model, static_cast<size_t>(at)));
  std::string path;
  if (elided) path = NodeName(model, static_cast<size_t>(h.root[node])) + "/...";
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += (path.empty() ? "" : "/") + *it;
  return path;
}

// The bone that carries most of each skinned mesh, found once per mesh however many nodes draw it.
class Carriers {
 public:
  explicit Carriers(size_t meshes) : bone_(meshes, kUnknown) {}

  // Sums the weights per bone over all vertices and remembers the heaviest bone; on a tie the
  // lowest index wins. Influences with an index outside the bind poses are ignored. The result is
  // cached by `index` alone, so the same index must always come with the same mesh.
  size_t Of(size_t index, const core::MeshData& mesh) {
    if (bone_[index] != kUnknown) return bone_[index];
    std::vector<double> carried(mesh.bindposes.size(), 0.0);
    for (const core::SkinWeight& w : mesh.boneWeights)
      for (size_t k = 0; k < 4; ++k)
        if (w.boneIndex[k] >= 0 && static_cast<size_t>(w.boneIndex[k]) < carried.size())
          carried[static_cast<size_t>(w.boneIndex[k])] += w.weight[k];
    bone_[index] = static_cast<size_t>(std::max_element(carried.begin(), carried.end()) - carried.begin());
    return bone_[index];
  }

 private:
  static constexpr size_t kUnknown = static_cast<size_t>(-1);
  std::vector<size_t> bone_;
};

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool Finite(const MeshCutter::CutterMesh& piece) {
  for (const Vec3& v : piece.Vertices)
    if (!Finite(v)) return false;
  for (const Vec3& v : piece.Normals)
    if (!Finite(v)) return false;
  for (const core::Vec2& v : piece.UVs)
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
  return true;
}

// A normal carried into a mesh's space keeps the node's scale in its length, which may lie
// below the slicer's 1e-05 floor for a normal (a node scaled by 1e-5). A power-of-two scale is
// exact, so the direction the slicer normalises is the same to the bit.
Vec3 UnitRange(Vec3 n) {
  // The largest component ends up in the range from 1 up to 2: for (0, 0, 0.3) the exponent is -2,
  // the factor 4 and the result (0, 0, 1.2). A zero or infinite vector has no usable exponent and
  // goes back unchanged.
  const float largest = std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)});
  if (!(largest > 0.0f) || !std::isfinite(largest)) return n;
  const double s = std::ldexp(1.0, -std::ilogb(largest));
  return Vec3(static_cast<float>(n.x * s), static_cast<float>(n.y * s), static_cast<float>(n.z * s));
}

// Takes the piece's arrays (the cut result is spent) and welds them.
Piece MakePiece(MeshCutter::CutterMesh& cut, const core::MeshData& source, const std::string& name, bool skinned) {
  auto mesh = std::make_shared<core::MeshData>(name);
  mesh->vertices = std::move(cut.Vertices);
  mesh->normals = std::move(cut.Normals);
  mesh->uv = std::move(cut.UVs);
  if (skinned) {
    mesh->boneWeights = std::move(cut.BoneWeights);
    mesh->bindposes = source.bindposes;
  }
  // The last submesh of a cut piece is its cap, which is why capTriangles is read from there. The
  // count is taken after welding, so it describes the mesh that is handed out.
  mesh->SetSubMeshCount(cut.SubMeshCount());
  for (int s = 0; s < cut.SubMeshCount(); ++s) mesh->SetTriangles(cut.GetIndices(s), s);
  Piece piece;
  piece.counts = core::WeldMesh(*mesh);
  piece.capTriangles = mesh->GetTriangles(mesh->SubMeshCount() - 1).size() / 3;
  piece.bounds = BoundsOf(*mesh, nullptr);
  piece.mesh = std::move(mesh);
  return piece;
}

// An empty name picks the first instance, "all" picks every one, and any other name picks all
// instances whose mesh or node bears it, so a mesh drawn by several nodes is chosen several times.
// The pointers lead into `instances`, which must outlive the result. The result is never empty: a
// model without drawn meshes, or a name without a match, throws.
std::vector<const MeshInstance*> Choose(const core::ModelFile& model, const std::vector<MeshInstance>& instances,
                                        const std::string& name) {
  std::vector<const MeshInstance*> chosen;
  if (name == "all") {
    for (const MeshInstance& in : instances) chosen.push_back(&in);
  } else if (!name.empty()) {
    for (const MeshInstance& in : instances)
      if (model.meshes[static_cast<size_t>(in.mesh)]->name == name ||
          model.nodes[static_cast<size_t>(in.node)].name == name)
        chosen.push_back(&in);
  } else if (!instances.empty()) {
    chosen.push_back(&instances.front());
  }
  if (!chosen.empty()) return chosen;
  if (instances.empty()) throw CutError(model.source + ": no mesh drawn by any node");
  std::string names;
  std::set<std::string> seen;
  for (const MeshInstance& in : instances) {
    const std::string& mesh = model.meshes[static_cast<size_t>(in.mesh)]->name;
    if (seen.insert(mesh).second) names += (names.empty() ? "\"" : ", \"") + mesh + "\"";
  }
  throw CutError(fmt::format("{}: no mesh or node named \"{}\" (meshes: {})", model.source, name, names));
}

}  // namespace

// With keepDocument the document is kept beside the model, as PlacePieces and SaveModelFile need
// it; otherwise only the model is filled.
LoadedModel LoadModelFile(const std::filesystem::path& path, bool keepDocument) {
  LoadedModel loaded;
  if (keepDocument)
    loaded.document = core::GltfDocument::Load(path, loaded.model);
  else
    loaded.model = core::LoadModel(path);
  return loaded;
}

LoadedModel LoadModelBytes(std::span<const uint8_t> bytes, const std::string& name, bool keepDocument) {
  LoadedModel loaded;
  if (keepDocument)
    loaded.document = core::GltfDocument::LoadFromMemory(bytes, name, loaded.model);
  else
    loaded.model = core::LoadModelFromMemory(bytes, name);
  return loaded;
}

void SaveModelFile(const core::GltfDocument& document, const std::filesystem::path& path) { document.Save(path); }

void Box::Add(Vec3 p) {
  lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
  hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
}

void Box::Add(const Box& b) {
  if (b.Empty()) return;
  Add(b.lo);
  Add(b.hi);
}

// Transforms every vertex rather than the corners of a local box, so the bounds stay tight under
// rotation.
Box BoundsOf(const core::MeshData& mesh, const Mat4* transform) {
  Box b;
  for (const Vec3& v : mesh.vertices) b.Add(transform ? transform->MultiplyPoint3x4(v) : v);
  return b;
}

std::vector<MeshInstance> MeshInstances(const core::ModelFile& model) {
  const std::vector<Mat4> world = model.NodeWorldMatrices();
  const Hierarchy hierarchy(model.nodes);
  Carriers carrier(model.meshes.size());
  std::vector<MeshInstance> out;
  for (size_t n = 0; n < model.nodes.size(); ++n) {
    const core::ModelNode& node = model.nodes[n];
    if (node.mesh < 0 || static_cast<size_t>(node.mesh) >= model.meshes.size() || !model.meshes[node.mesh]) continue;
    MeshInstance in;
    in.node = static_cast<int>(n);
    in.mesh = node.mesh;
    in.path = NodePath(model, hierarchy, n);
    // The node's own matrix is the fallback; it stays when the mesh has no usable skin or its main
    // bone has no valid joint, and `skinned` is then not set here.
    in.meshToWorld = world[n];
    const core::MeshData& mesh = *model.meshes[static_cast<size_t>(node.mesh)];
    // A skinned mesh lies where its skeleton puts it. In the bind pose every joint carries it the
    // same way; in another pose the joint that carries most of it tells where.
    if (node.skin >= 0 && static_cast<size_t>(node.skin) < model.skins.size() && !mesh.boneWeights.empty() &&
        !mesh.bindposes.empty()) {
      const core::ModelSkin& skin = model.skins[static_cast<size_t>(node.skin)];
      const size_t bone = carrier.Of(static_cast<size_t>(node.mesh), mesh);
      if (bone < skin.joints.size() && skin.joints[bone] >= 0 &&
          static_cast<size_t>(skin.joints[bone]) < world.size()) {
        in.meshToWorld = world[static_cast<size_t>(skin.joints[bone])] * mesh.bindposes[bone];
        in.skinned = true;
      }
    }
    out.push_back(std::move(in));
  }
  return out;
}

bool ModelCut::AnyCut() const {
  return std::any_of(meshes.begin(), meshes.end(), [](const MeshCutResult& r) { return r.cut; });
}

ModelCut CutModel(const core::ModelFile& model, const CutRequest& request) {
  const std::vector<MeshInstance> instances = MeshInstances(model);
  const std::vector<const MeshInstance*> chosen = Choose(model, instances, request.mesh);
  ModelCut result;

  // The default point: the centre of what is cut, in the plane's space.
  result.worldPoint = request.point.value_or(Vec3::Zero());
  // One centre is shared by all chosen meshes, so a single plane passes through the whole group.
  // In local mode each mesh without a given point uses its own centre instead, and worldPoint
  // stays zero.
  if (!request.point && !request.local) {
    Box all;
    for (const MeshInstance* in : chosen)
      all.Add(BoundsOf(*model.meshes[static_cast<size_t>(in->mesh)], &in->meshToWorld));
    result.worldPoint = all.Centre();
  }

  auto note = [&](const std::string& text) {
    if (std::find(result.notes.begin(), result.notes.end(), text) == result.notes.end()) result.notes.push_back(text);
  };
  for (const MeshInstance* in : chosen) {
    const std::shared_ptr<core::MeshData>& source = model.meshes[static_cast<size_t>(in->mesh)];
    MeshCutResult r;
    r.instance = *in;
    if (request.local) {
      r.point = request.point ? *request.point : BoundsOf(*source, nullptr).Centre();
      r.normal = request.normal;
    } else {
      // The plane is moved to the mesh, not the mesh to the plane, so the pieces keep their
      // original local coordinates. For a node scaled by 2 along x, the point (4, 0, 0) becomes
      // (2, 0, 0) and the normal (1, 1, 0) becomes (2, 1, 0): the world plane x + y = 4 turns into
      // 2x + y = 4. An inverse can exist and still overflow, hence the check that the point is
      // finite.
      const std::optional<Mat4> toMesh = in->meshToWorld.TryInverse();
      if (toMesh) r.point = toMesh->MultiplyPoint3x4(result.worldPoint);
      if (!toMesh || !Finite(r.point))
        throw CutError(fmt::format("node \"{}\" has a transform that cannot be inverted", in->path));
      // Normals go by the inverse transpose of the point transform.
      r.normal = in->meshToWorld.Transpose().MultiplyVector(request.normal);
    }
    const auto m = static_cast<size_t>(in->mesh);
    if (m < model.filledNormals.size() && model.filledNormals[m])
      note("meshes without normals got area-weighted normals");
    std::shared_ptr<const core::MeshData> victimMesh = source;
    // Missing normals and uvs are filled in on a copy, so the model keeps its empty arrays.
    // PlacePieces relies on that when it decides whether to write texture coordinates.
    if (source->normals.empty() || source->uv.empty()) {
      auto filled = std::make_shared<core::MeshData>(*source);
      if (filled->normals.empty()) {
        filled->RecalculateNormals();
        note("meshes without normals got area-weighted normals");
      }
      if (filled->uv.empty()) {
        filled->uv.assign(filled->vertices.size(), core::Vec2(0, 0));
        note("meshes without texture coordinates got zero uvs");
      }
      victimMesh = filled;
    }
    const bool skinned = !source->boneWeights.empty() && !source->bindposes.empty();
    const MeshCutter::CutterObject victim(victimMesh, source->bindposes, source->name, source->bindposes.empty());
    MeshCutter::CutResult cut;
    try {
      // Only the slicer gets the rescaled normal; r.normal keeps the length that came from the
      // transform.
      const auto plane = std::make_shared<const MeshCutter::CutterPlane>(r.point, UnitRange(r.normal));
      cut = MeshCutter::MeshCut().Cut(victim, plane, request.capMode, &r.timings, &r.report);
    } catch (const std::exception& e) {
      throw CutError(fmt::format("mesh \"{}\": {}", source->name, e.what()));
    }
    // A plane that misses the mesh is not an error: the result is still appended, with `cut`
    // false, no pieces, and the report and timings of the attempt.
    if (cut) {
      for (size_t i = 0; i < 2; ++i)
        if (!Finite((*cut)[i]))
          throw CutError(fmt::format(
              "mesh \"{}\": the cut gives coordinates that are not finite (the mesh is too large for float)",
              source->name));
      // The two pieces weld at the same time.
      auto right = std::async(std::launch::async,
                              [&] { return MakePiece((*cut)[1], *source, source->name + " right", skinned); });
      // This thread makes the left piece while the other makes the right one. Each empties its own
      // element of the cut and only reads the source. Should this call throw, the future's
      // destructor waits for the other thread, so its captured references stay valid.
      r.pieces.push_back(MakePiece((*cut)[0], *source, source->name + " left", skinned));
      r.pieces.push_back(right.get());
      r.cut = true;
      if (r.report.OpenChains() > 0) note("the section is not closed in some meshes: open chains were left unfilled");
    }
    result.meshes.push_back(std::move(r));
  }
  return result;
}

void PlacePieces(core::GltfDocument& document, const core::ModelFile& model, const ModelCut& cut,
                 std::array<float, 3> capColor) {
  const int capMaterial = document.AddMaterial("cut cap", {capColor[0], capColor[1], capColor[2], 1.0f});
  for (const MeshCutResult& r : cut.meshes) {
    if (!r.cut) continue;
    const auto m = static_cast<size_t>(r.instance.mesh);
    const core::MeshData& source = *model.meshes[m];
    std::vector<core::GltfDocument::Piece> pieces;
    for (const Piece& p : r.pieces) {
      core::GltfDocument::Piece piece;
      piece.name = p.mesh->name;
      piece.mesh = p.mesh;
      piece.welded = true;
      if (m < model.submeshMaterials.size()) piece.materials = model.submeshMaterials[m];
      // Brings the list to exactly one entry per source submesh, so that the cap material lands on
      // the cap's submesh at the end. With 3 submeshes and the materials {4, 5}, the list becomes
      // {4, 5, -1, capMaterial}.
      piece.materials.resize(static_cast<size_t>(source.SubMeshCount()), -1);
      piece.materials.push_back(capMaterial);
      piece.writeUv = !source.uv.empty();
      // Follows the instance rather than the mesh: a piece may carry bone weights although its
      // node has no usable skin, and those weights are then not written.
      piece.writeSkin = r.instance.skinned;
      pieces.push_back(std::move(piece));
    }
    document.ReplaceNodeMesh(r.instance.node, pieces);
  }
}

}  // namespace modelcut
