/*
 * Turns a weapon hit into a dropped pipe and a cut body. All conditions are tested first and
 * return with nothing changed; the cut is requested last, once the body and the pipe have been
 * prepared.
 */
#include "slicing/DamageTriggerCode.h"

#include "behaviours/CreateSkinedMeshCollider3.h"
#include "core/physics/Collider.h"
#include "core/physics/Rigidbody.h"
#include "input/RayTouchCode.h"
#include "slicing/CutterTest3.h"

void DamageTriggerCode::OnTriggerEnter(core::Collider& other) {
  if (!rayTouchCode->force) return;
  if (other.sceneObject().Name() != "pipe_player") return;
  const core::Transform* parent = transform().Parent();
  // An object without a parent does not qualify, so the name is read only from an existing one.
  if (!parent || parent->sceneObject().Name() != "human") return;

  // The collider keeps its last baked shape; a body without baking is fine.
  if (auto* baking = sceneObject().GetComponent<CreateSkinedMeshCollider3>()) baking->auto_ = false;

  effect->Play();
  core::Transform& pipe = objectPipe->transform();
  // Detached in place before it becomes dynamic, so the former parent no longer carries it along
  // while it falls.
  pipe.SetParent(nullptr, true);
  objectPipe->RequireComponent<core::Collider>().SetIsTrigger(false);
  objectPipe->RequireComponent<core::Rigidbody>().SetIsKinematic(false);
  pm->SetEnabled(false);
  objectCutter->RequireComponent<MeshCutter::Demo::CutterTest3>().cut();
}

void DamageTriggerCode::OnCloned(const core::CloneMap& map) {
  map.RemapAll(rayTouchCode, objectCutter, pm, objectPipe, effect);
}
