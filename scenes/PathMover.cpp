/*
 * Steps a kinematic body toward its current waypoint, advancing the index on arrival; nothing
 * moves once the list is done.
 */
#include "scenes/PathMover.h"

#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/physics/Rigidbody.h"

namespace scenes {

void PathMover::FixedUpdate() {
  if (Done()) return;
  auto& body = sceneObject().RequireComponent<core::Rigidbody>();
  const core::Vec3 at = body.position();
  const core::Vec3 moved = core::Vec3::MoveTowards(at, waypoints[next_], speed * core::Time::DeltaTime());
  body.MovePosition(moved);
  // The squared tolerance 1e-8 is a distance of 0.0001 units.
  if ((moved - waypoints[next_]).SqrMagnitude() < 1e-8f) ++next_;
}

}  // namespace scenes
