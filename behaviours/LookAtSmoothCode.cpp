#include "behaviours/LookAtSmoothCode.h"

#include "core/engine/Time.h"

void LookAtSmoothCode::Update() {
  const core::Transform* target = lookTransform.TryGet();
  if (!target) return;
  const core::Vec3 d = target->Position() - transform().Position();
  // A zero direction has no look rotation; turning toward the identity instead would be arbitrary.
  if (d.Normalized() == core::Vec3::Zero()) return;
  const core::Quat wanted = core::Quat::LookRotation(d, core::Vec3::Up());
  transform().SetRotation(core::Quat::Slerp(transform().Rotation(), wanted, core::Time::DeltaTime() * time));
}
