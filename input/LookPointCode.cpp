/*
 * Turns a guide about world z by the atan2 of the x and y offsets to its target; an offset of (0,
 * 2) gives 90 degrees.
 */
#include "input/LookPointCode.h"

#include <cmath>

#include "core/math/Quat.h"
#include "core/math/Vec3.h"

void LookPointCode::updatePointAngle() {
  const core::Vec3 target = lookTransform->Position();
  core::Transform& own = transform();
  const float angle = GetAngle(core::Vec2(own.Position()), core::Vec2(target));
  own.SetRotation(core::Quat::AngleAxis(angle, core::Vec3::Forward()));
}

float LookPointCode::GetAngle(core::Vec2 p1, core::Vec2 p2) { return std::atan2(p2.y - p1.y, p2.x - p1.x) * 57.29578f; }
