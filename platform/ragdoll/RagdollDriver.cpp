/*
 * Drives the muscles with spring and damper accelerations. AddMuscle stores a rest pose with the
 * facing and move point taken out, TargetPosition and TargetRotation put the current values back,
 * and FixedUpdate pushes each live, dynamic body toward the result.
 */
#include "platform/ragdoll/RagdollDriver.h"

#include <cmath>

#include "core/engine/Transform.h"

namespace ragdoll {

core::Vec3 RotationError(core::Quat from, core::Quat to) {
  core::Quat d = (to * core::Quat::Inverse(from)).Normalized();
  if (d.w < 0.0f) d = {-d.x, -d.y, -d.z, -d.w};  // short way round
  const core::Vec3 v(d.x, d.y, d.z);
  const float s = v.Magnitude();
  if (s < 1e-6f) return v * 2.0f;  // small angle: axis x angle ~ 2 x vector part
  // For a quarter turn s and w are both about 0.707, which gives 1.571 radians.
  const float angle = 2.0f * std::atan2(s, d.w);
  return v * (angle / s);
}

void RagdollDriver::AddMuscle(core::Rigidbody& body, float pinWeight, float muscleWeight) {
  const core::Rigidbody& point = *movePoint;
  const core::Quat toFacing = core::Quat::Inverse(facing);
  // From the transforms: in a scene being built the bodies are not in the physics world yet.
  const core::Transform& t = body.transform();
  muscles.push_back({&body, toFacing * (t.Position() - point.transform().Position()), toFacing * t.Rotation(),
                     pinWeight, muscleWeight});
}

core::Vec3 RagdollDriver::TargetPosition(const Muscle& muscle) const {
  const core::Rigidbody* point = movePoint.TryGet();
  return (point ? point->position() : core::Vec3::Zero()) + facing * muscle.targetOffset;
}

void RagdollDriver::FixedUpdate() {
  const core::Rigidbody* point = movePoint.TryGet();
  const core::Vec3 pointVelocity = point ? point->velocity() : core::Vec3::Zero();
  for (const Muscle& m : muscles) {
    core::Rigidbody* body = m.body.TryGet();
    // A destroyed body is skipped, but its muscle stays in the list.
    if (!body || body->isKinematic()) continue;
    if (point && m.pinWeight > 0.0f) {
      const core::Vec3 offset = TargetPosition(m) - body->position();
      const core::Vec3 slip = pointVelocity - body->velocity();
      // A pelvis 0.1 behind at matching speed gets 0.1 x 150 = 15; the chest, with weight 0.5,
      // gets 7.5.
      body->AddForce((offset * pinSpring + slip * pinDamper) * m.pinWeight, core::ForceMode::Acceleration);
    }
    if (m.muscleWeight > 0.0f) {
      const core::Vec3 error = RotationError(body->rotation(), TargetRotation(m));
      body->AddTorque((error * muscleSpring - body->angularVelocity() * muscleDamper) * m.muscleWeight,
                      core::ForceMode::Acceleration);
    }
  }
}

void RagdollDriver::OnCloned(const core::CloneMap& map) {
  movePoint = map.Remap(movePoint);
  // Without the remap, a clone's muscles would still refer to the source's bodies.
  for (Muscle& m : muscles) m.body = map.Remap(m.body);
}

}  // namespace ragdoll
