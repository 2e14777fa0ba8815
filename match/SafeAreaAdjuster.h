#pragma once

#include "core/engine/Component.h"

/// Fits the UI rectangle on its object into the screen's safe area on the
/// sides that are switched on; the other sides stretch to the parent's edge.
/// Runs once, before the first frame: later changes of the safe area or the
/// orientation are not followed.
class SafeAreaAdjuster : public core::Behaviour {
 public:
  bool left = false;
  bool right = false;
  bool top = false;
  bool bottom = false;

  /// Sets the anchors of this object's core::RectTransform (a missing one is
  /// a scene fault and throws): minimum (safe x / width if left, else 0;
  /// safe y / height if bottom, else 0), maximum ((safe x + safe width) /
  /// width if right, else 1; (safe y + safe height) / height if top, else 1).
  void Start() override;
};
