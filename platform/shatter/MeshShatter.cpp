#include "platform/shatter/MeshShatter.h"

#include <string>
#include <utility>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "platform/shatter/VoronoiShatter.h"

namespace shatter {
namespace {

std::shared_ptr<core::Material> DefaultInsideMaterial() {
  auto material = core::Assets::Register(std::make_shared<core::Material>());
  material->SetName("Inside");
  material->SetColor(core::Color(0.55f, 0.55f, 0.58f, 1.0f));
  return material;
}

// Bakes a scale into the mesh: a body that rotates under a non-uniform scale
// is drawn sheared, so fragments carry the scale in their vertices instead.
// Normals take the inverse transpose (the cofactors, signed by the
// determinant, stay finite when an axis is flat); a mirroring scale reverses
// the winding so the faces still look outward.
void BakeScale(core::MeshData& mesh, core::Vec3 scale) {
  if (scale == core::Vec3::One()) return;
  for (core::Vec3& v : mesh.vertices) v = core::Vec3::Scale(v, scale);
  const float det = scale.x * scale.y * scale.z;
  const float sign = det < 0.0f ? -1.0f : 1.0f;
  const core::Vec3 cofactor(scale.y * scale.z * sign, scale.x * scale.z * sign, scale.x * scale.y * sign);
  for (core::Vec3& n : mesh.normals) {
    const core::Vec3 turned = core::Vec3::Scale(n, cofactor);
    if (turned.SqrMagnitude() > 1e-20f) n = turned.Normalized();
  }
  if (det < 0.0f)
    for (int s = 0; s < mesh.SubMeshCount(); ++s) {
      std::vector<int32_t> triangles = mesh.GetTriangles(s);
      for (size_t t = 0; t + 2 < triangles.size(); t += 3) std::swap(triangles[t + 1], triangles[t + 2]);
      mesh.SetTriangles(std::move(triangles), s);
    }
}

void DestroyNowOrLater(core::SceneObject& object) {
  if (core::Engine::InFrame())
    core::Destroy(object);
  else
    core::DestroyImmediate(object);
}

}  // namespace

MeshShatter::MeshShatter(const MeshShatter& other)
    : Behaviour(other), voronoiFragmentAmount(other.voronoiFragmentAmount), insideMaterial(other.insideMaterial) {}

void MeshShatter::DeleteAllFragments() {
  for (const auto& fragment : _fragments)
    if (core::SceneObject* o = fragment.TryGet()) DestroyNowOrLater(*o);
  for (const auto& root : _roots)
    if (core::SceneObject* o = root.TryGet()) DestroyNowOrLater(*o);
  _fragments.clear();
  _roots.clear();
  _root.Reset();
}

void MeshShatter::Fragment(FragmentMode mode) {
  if (mode == FragmentMode::Reuse && !AllFragments().empty()) return;
  const core::MeshFilter& filter = sceneObject().RequireComponent<core::MeshFilter>();
  if (!filter.sharedMesh())
    throw core::MissingReferenceError("\"" + sceneObject().Name() + "\" has no mesh to shatter");
  const core::MeshData& mesh = *filter.sharedMesh();
  mesh.Validate();

  core::Bounds bounds;
  bool first = true;
  for (int s = 0; s < mesh.SubMeshCount(); ++s)
    for (int32_t i : mesh.GetTriangles(s)) {
      const core::Vec3 v = mesh.vertices[static_cast<size_t>(i)];
      if (first) bounds = core::Bounds(v, core::Vec3::Zero());
      bounds.Encapsulate(v);
      first = false;
    }
  const std::vector<core::Vec3> sites = RandomSites(bounds, std::max(1, voronoiFragmentAmount));
  std::vector<ShatterFragment> pieces = ShatterMesh(mesh, sites);

  std::vector<std::shared_ptr<core::Material>> materials;
  if (const auto* renderer = sceneObject().GetComponent<core::MeshRenderer>()) materials = renderer->sharedMaterials();
  materials.resize(static_cast<size_t>(mesh.SubMeshCount()), materials.empty() ? nullptr : materials.back());
  if (!insideMaterial) insideMaterial = DefaultInsideMaterial();
  materials.push_back(insideMaterial);

  const core::Transform& self = transform();
  core::SceneObject& root = core::CreateObject(sceneObject().Name() + " Fragments", self.Parent());
  root.transform().SetLocalPosition(self.LocalPosition());
  root.transform().SetLocalRotation(self.LocalRotation());
  // The root and the fragments keep unit scale; the target's scale lives in
  // the fragments' vertices.
  const core::Vec3 scale = self.LocalScale();
  root.SetLayer(sceneObject().Layer());
  _root = root;
  _roots.emplace_back(root);

  int k = 0;
  for (ShatterFragment& piece : pieces) {
    auto fragmentMesh = std::make_shared<core::MeshData>(std::move(piece.mesh));
    BakeScale(*fragmentMesh, scale);
    // The object sits at the piece's centre, so its position, its scale and
    // its distance to other objects all mean the piece: the centre of the
    // scaled vertices, not of the bounds the piece came with.
    fragmentMesh->RecalculateBounds();
    const core::Vec3 centre = fragmentMesh->GetBounds().center;
    for (core::Vec3& v : fragmentMesh->vertices) v -= centre;
    fragmentMesh->RecalculateBounds();
    core::SceneObject& fragment =
        core::CreateObject(sceneObject().Name() + " Fragment " + std::to_string(k++), &root.transform());
    fragment.SetLayer(sceneObject().Layer());
    fragment.transform().SetLocalPosition(centre);
    fragment.AddComponent<core::MeshFilter>().SetMesh(fragmentMesh);
    fragment.AddComponent<core::MeshRenderer>().SetSharedMaterials(materials);
    _fragments.emplace_back(fragment);
  }
}

std::vector<core::SceneObject*> MeshShatter::AllFragments() const {
  std::vector<core::SceneObject*> out;
  for (const auto& fragment : _fragments)
    if (core::SceneObject* o = fragment.TryGet(); o && !o->DestroyRequested()) out.push_back(o);
  return out;
}

}  // namespace shatter
