/*
 * Installs a callback through which physics reads the shared mesh of an object's MeshFilter, or
 * null when it has none.
 */
#include "core/Startup.h"

#include <memory>

#include "core/engine/SceneObject.h"
#include "core/physics/Physics.h"
#include "core/render/MeshFilter.h"

namespace core {

void StartEngine() {
  Physics::SetMeshSource([](const SceneObject& o) -> std::shared_ptr<MeshData> {
    const auto* filter = o.GetComponent<MeshFilter>();
    return filter ? filter->sharedMesh() : nullptr;
  });
}

}  // namespace core
