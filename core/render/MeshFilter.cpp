#include "core/render/MeshFilter.h"

#include <mutex>

#include "core/engine/SceneObject.h"
#include "core/physics/Physics.h"

namespace core {

void MeshFilter::ProvideMeshesToPhysics() {
  static std::once_flag once;
  std::call_once(once, [] {
    Physics::SetMeshSource([](const SceneObject& o) -> std::shared_ptr<MeshData> {
      const auto* filter = o.GetComponent<MeshFilter>();
      return filter ? filter->sharedMesh() : nullptr;
    });
  });
}

std::shared_ptr<MeshData> MeshFilter::mesh() {
  if (!ownsMesh_) {
    auto own = sharedMesh_ ? std::make_shared<MeshData>(*sharedMesh_) : std::make_shared<MeshData>();
    if (sharedMesh_) own->name = sharedMesh_->name + " Instance";
    sharedMesh_ = std::move(own);
    ownsMesh_ = true;
  }
  return sharedMesh_;
}

}  // namespace core
