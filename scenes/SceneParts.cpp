/*
 * Makes the registered materials, meshes and visible boxes that scene builders are assembled from.
 * Box draws the shared UnitCube, so the size it is given becomes the object's local scale.
 */
#include "scenes/SceneParts.h"

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "cutting/ProceduralMesh.h"

namespace scenes {

std::shared_ptr<core::Material> MakeMaterial(const char* name, core::Color color, const char* shader) {
  auto m = core::Assets::Register(std::make_shared<core::Material>(shader));
  m->SetName(name);
  m->SetColor(color);
  return m;
}

std::shared_ptr<core::MeshData> SharedMesh(core::MeshData mesh, const char* name) {
  auto shared = std::make_shared<core::MeshData>(std::move(mesh));
  shared->name = name;
  shared->RecalculateBounds();
  return core::Assets::Register(shared);
}

std::shared_ptr<core::MeshData> UnitCube() {
  // Kept for the whole run: scenes reload, the cube stays the same asset.
  static const std::shared_ptr<core::MeshData> cube = [] {
    auto mesh = std::make_shared<core::MeshData>(MeshCutter::ProceduralMesh::Cube(1.0f, 1));
    mesh->name = "Cube";
    return mesh;
  }();
  return cube;
}

core::SceneObject& Box(const char* name, core::Vec3 position, core::Vec3 size,
                       const std::shared_ptr<core::Material>& material, core::Transform* parent) {
  core::SceneObject& o = core::CreateObject(name, parent);
  // Set after parenting, so the position is a world one even under a parent, while the scale below
  // is local and is multiplied by any parent scale.
  o.transform().SetPosition(position);
  o.transform().SetLocalScale(size);
  // Boxes share one mesh asset, so changing its vertices would change every box at once.
  o.AddComponent<core::MeshFilter>().SetSharedMesh(UnitCube());
  o.AddComponent<core::MeshRenderer>().SetSharedMaterials({material});
  return o;
}

}  // namespace scenes
