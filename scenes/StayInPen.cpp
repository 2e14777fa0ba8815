/*
 * Corrects heading only, never position, in the late update.
 */
#include "scenes/StayInPen.h"

#include "core/engine/Transform.h"
#include "core/math/Quat.h"

namespace scenes {

void StayInPen::LateUpdate() {
  core::Transform& t = transform();
  const core::Vec3 p = t.Position();
  const core::Vec3 back{centre.x - p.x, 0.0f, centre.z - p.z};
  // A negative dot product means facing away, so a runner already returning keeps its course.
  if (back.Magnitude() > radius && core::Vec3::Dot(back, t.Forward()) < 0.0f)
    t.SetRotation(core::Quat::LookRotation(back));
}

}  // namespace scenes
