#include "behaviours/LookAtSmoothXYCode.h"

#include "core/engine/Time.h"

void LookAtSmoothXYCode::Update() {
  const core::Transform* target = lookTransform.TryGet();
  if (!target) return;
  const core::Vec3 own = transform().Position();
  const core::Vec3 to = target->Position();
  if (core::Vec3::Distance(to, own) < 0.01f) return;
  const core::Vec3 d(to.x - own.x, to.y - own.y, 0.0f);
  // Only a z difference: no XY direction to face, so keep the rotation.
  if (d.Normalized() == core::Vec3::Zero()) return;
  const core::Quat wanted = core::Quat::LookRotation(d, core::Vec3::Forward());
  transform().SetRotation(core::Quat::Slerp(transform().Rotation(), wanted, core::Time::DeltaTime() * time));
}
