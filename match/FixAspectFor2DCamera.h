#pragma once

#include "core/engine/Component.h"

/// Widens the orthographic camera on its object when the screen is narrower
/// than the reference portrait shape 640 x 1136, so the visible width stays
/// that of the reference screen, and publishes the fitted view size for
/// every instance to read. Runs once, before the first frame; later screen
/// changes are not followed.
class FixAspectFor2DCamera : public core::Behaviour {
 public:
  static constexpr float kReferenceAspect = 0.5633803f;  // 640 / 1136
  static constexpr float kReferenceHalfHeight = 5.0f;

  // Class-wide: the last fitting wins.
  static inline float camera_orthographic_size = 5.0f;        // half-height, world units
  static inline float camera_orthographic_size_width = 2.8f;  // aspect x half-height

  /// Fits the camera of this object (a missing camera is a scene fault and
  /// throws) and logs "### camera_orthographic_size..." and
  /// "### camera_orthographic_size_width..." with the new values.
  void Start() override;

  float getCameraorthographicSizeHeight() const { return camera_orthographic_size; }
  float getCameraorthographicSizeWidth() const { return camera_orthographic_size_width; }

  /// The half-height for a screen of `aspect` (width / height): widened when
  /// narrower than the reference shape, else `sceneHalfHeight` unchanged.
  static float FittedHalfHeight(float aspect, float sceneHalfHeight);
  /// Back to the values before any fitting (5 and 2.8).
  static void ResetClassSizes();
};
