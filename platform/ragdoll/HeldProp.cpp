/*
 * Recomputes the prop's world pose from the bone's current one on each call, so no drift builds
 * up; a body turned dynamic is left alone.
 */
#include "platform/ragdoll/HeldProp.h"

#include "core/engine/SceneObject.h"
#include "core/physics/Rigidbody.h"

namespace ragdoll {

bool HeldProp::Holding() const {
  const core::Rigidbody* body = sceneObject().GetComponent<core::Rigidbody>();
  return bone.Valid() && (!body || body->isKinematic());
}

void HeldProp::Follow() {
  if (!Holding()) return;
  const core::Transform& b = *bone;
  transform().SetPositionAndRotation(b.TransformPoint(localPosition), b.Rotation() * localRotation);
}

}  // namespace ragdoll
