#pragma once

#include "core/engine/Component.h"
#include "core/engine/Transform.h"
#include "core/math/Vec2.h"

/// A ribbon guide (point A or point B of MeshCreateCode) that turns to face
/// another object within the world XY plane. No per-frame work: the ribbon
/// builder calls updatePointAngle when it places the guides.
class LookPointCode : public core::Behaviour {
 public:
  core::Ref<core::Transform> lookTransform;  // the object to face; set in the scene

  LookPointCode() = default;
  LookPointCode(const LookPointCode&) = default;

  /// Sets this object's world rotation to a turn about world +z by the angle
  /// from its own position to lookTransform's (x and y only), so that its
  /// local x axis points at the target. Throws core::MissingReferenceError
  /// when lookTransform is unset or gone. Coinciding positions give angle 0.
  void updatePointAngle();

  /// Direction from p1 to p2 in degrees: atan2(dy, dx) x 57.29578, in (-180, 180].
  static float GetAngle(core::Vec2 p1, core::Vec2 p2);

  /// A guide copied with its partner keeps facing the partner's copy.
  void OnCloned(const core::CloneMap& map) override { lookTransform = map.Remap(lookTransform); }
};
