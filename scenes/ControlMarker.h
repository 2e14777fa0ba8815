#pragma once

#include <memory>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"
#include "core/mesh/MeshData.h"
#include "input/RayTouchCode.h"

namespace scenes {

/// A ring on the floor under the body the player's strokes drive: while a
/// stroke is drawn or replayed, the body it drives (RayTouchCode::control);
/// between strokes, the body the next one will drive (the next press flips
/// control, so the first stroke drives the enemy). It follows that body and
/// moves across when control does. Drawing only: it reads the touch recorder
/// and the bodies and changes neither; it has no collider.
class ControlMarker : public core::Behaviour {
 public:
  core::Ref<RayTouchCode> rayTouchCode;
  core::Ref<core::Transform> player;  // a bone of each body, e.g. its pelvis
  core::Ref<core::Transform> enemy;
  float height = 0.015f;  // above the floor's top (y = 0)

  /// True when the stroke under way, or else the next one, drives the player.
  static bool DrivesPlayer(const RayTouchCode& touch);

  void LateUpdate() override;

  /// A flat ring in the XZ plane facing up (+y): `segments` quads between the
  /// two radii.
  static core::MeshData RingMesh(float inner, float outer, int segments);
};

}  // namespace scenes
