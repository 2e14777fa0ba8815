/*
 * Hides the object at creation, then grows it back over several frames once Spawn is called. Awake
 * must run first, because it records the scale that the reveal multiplies and Finish restores.
 * Physics stays off until Finish.
 */
#include "kits/scrape/EmbeddedContent.h"

#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Rigidbody.h"

namespace ScrapeLib {

void EmbeddedContent::Awake() {
  _defaultScale = transform().LocalScale();
  transform().SetLocalScale(core::Vec3::Zero());
  sceneObject().RequireComponent<core::Rigidbody>().SetIsKinematic(true);
  sceneObject().RequireComponent<core::MeshCollider>().SetEnabled(false);
}

void EmbeddedContent::Spawn() {
  if (_spawned) return;
  _spawned = true;
  StartJob(SpawnEffect());
}

core::Job EmbeddedContent::SpawnEffect() {
  float progress = 0.0f;
  // Scale is set before progress advances, so frames of 0.125 s show 0, 0.25, 0.5 and 0.75 before
  // Finish sets full size.
  while (progress < 1.0f) {
    transform().SetLocalScale(_defaultScale * progress);
    co_await core::EndOfFrame{};
    progress += 2.0f * core::Time::DeltaTime();
  }
  Finish();
}

void EmbeddedContent::Finish() {
  transform().SetLocalScale(_defaultScale);
  sceneObject().RequireComponent<core::MeshCollider>().SetEnabled(true);
  sceneObject().RequireComponent<core::Rigidbody>().SetIsKinematic(false);
  _revealed = true;
}

}  // namespace ScrapeLib
