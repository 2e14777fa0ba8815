/*
 * Resolves the mesh object afresh on each call, so a handle changed by SetMesh takes effect at
 * once.
 */
#include "cutting/CutterTarget.h"

#include "core/engine/SceneObject.h"
#include "core/render/SkinnedMeshRenderer.h"

namespace MeshCutter {

core::SceneObject& CutterTarget::MeshSceneObject() const { return MeshTransform().sceneObject(); }

bool CutterTarget::NeedsConvertLocal() const {
  // Without a mesh object this throws instead of returning false.
  return MeshSceneObject().GetComponent<core::SkinnedMeshRenderer>() != nullptr;
}

const std::string& CutterTarget::Name() const { return MeshSceneObject().Name(); }

}  // namespace MeshCutter
