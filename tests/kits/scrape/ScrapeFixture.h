#pragma once

#include <functional>
#include <memory>

#include "core/engine/Engine.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "cutting/ProceduralMesh.h"

namespace scrapetest {

/// Runs a function in its Update (to act inside a frame, as game code does).
class CallInUpdate : public core::Behaviour {
 public:
  std::function<void()> call;
  void Update() override {
    if (call) call();
  }
};

inline std::shared_ptr<core::MeshData> CubeMesh(float size = 1.0f) {
  auto mesh = std::make_shared<core::MeshData>(MeshCutter::ProceduralMesh::Cube(size, 1));
  mesh->RecalculateBounds();
  return mesh;
}

/// A visible box with the mesh filter and renderer a shatter tool reads.
inline core::SceneObject& MeshBox(const char* name, core::Vec3 position, float size = 1.0f) {
  core::SceneObject& o = core::CreateObject(name);
  o.transform().SetPosition(position);
  o.AddComponent<core::MeshFilter>().SetSharedMesh(CubeMesh(size));
  o.AddComponent<core::MeshRenderer>().SetSharedMaterials({std::make_shared<core::Material>()});
  return o;
}

/// An object set up for EmbeddedContent: body and mesh collider, scale 2.
template <typename Content>
Content& AddContent(const char* name, core::Vec3 position) {
  core::SceneObject& o = MeshBox(name, position, 0.5f);
  o.transform().SetLocalScale({2, 2, 2});
  o.AddComponent<core::Rigidbody>();
  auto& collider = o.AddComponent<core::MeshCollider>();
  collider.SetConvex(true);
  return o.AddComponent<Content>();
}

}  // namespace scrapetest
