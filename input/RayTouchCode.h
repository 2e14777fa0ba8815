#pragma once

#include <array>
#include <cstdint>

#include "core/engine/Component.h"
#include "core/engine/Event.h"
#include "core/engine/SceneObject.h"
#include "core/math/Quat.h"
#include "core/math/Vec3.h"
#include "input/MeshCreateCode.h"

namespace core {
class Camera;
}
/// The match's input: a finger stroke projected onto the collider of the
/// object "Touch" is trailed by a smoothed follower whose positions are
/// recorded as a path of up to 256 points and shown as a ribbon; on release
/// the path is replayed one step per 0.01 s, exposing `force` and `force_vec`
/// for GameCode to push the controlled body's move point. Every counted tap
/// flips `control`; the fifth restarts the match through "change".
///
/// Modes: 0 drawing (taps and strokes), 1 catch-up (follower reaches the
/// mark, then gravity (0, -0.05, 0) and OnReplayBegin, on which the match
/// controller releases both bodies),
/// 2 replay, 3 settle, 10 reset (drawing next frame), anything else idle.
/// The scene references must be set: a missing one is a scene fault that
/// throws core::MissingReferenceError from the hook that needs it. Main
/// thread only.
class RayTouchCode : public core::Behaviour {
 public:
  static constexpr int32_t INPUT_NULL = 0;
  static constexpr int32_t INPUT_DOWN = 1000;
  static constexpr int32_t INPUT_DOWNING = 2000;
  static constexpr int32_t INPUT_UP = 3000;
  static constexpr float POINT_DISTANCE = 0.05f;  // world units between recorded points
  static constexpr int32_t POINT_MAX = 256;       // length of the point arrays

  /// Raised when a replay begins; GameCode subscribes (Kinematic(false, 0)).
  /// An event rather than a call, so input/ does not depend on match/.
  core::Event<> OnReplayBegin;
  core::Ref<MeshCreateCode> meshCreateCode;      // its object carries the ribbon's renderer
  core::Ref<core::Camera> camera;                // casts the touch ray
  core::Ref<core::SceneObject> objectTouchDown;  // where a stroke began
  core::Ref<core::SceneObject> objectTouchMark;  // follows the finger; steps along the replay
  core::Ref<core::SceneObject> objectTouchEnd;   // where a stroke ended
  core::Ref<core::SceneObject> objectTouchLate;  // the smoothed follower that is recorded
  core::Vec3 velocity_for_late_position;

  int32_t mode = 0;
  bool input = false;  // a stroke is being drawn
  int32_t point = -1;  // last recorded index; -1 when empty
  std::array<core::Vec3, POINT_MAX> point_array{};
  std::array<core::Quat, POINT_MAX> point_qua_array{};
  int32_t run_point = 0;  // replay: index the mark stands on
  float run_point_timer = 0.0f;
  bool control = true;   // true: the player body is controlled
  bool force = false;    // a replay step is pushing
  core::Vec3 force_vec;  // point[k+1] - point[k] of the current step
  int32_t count = 0;     // taps counted since the match scene started

  RayTouchCode() = default;
  RayTouchCode(const RayTouchCode&) = default;

  /// Frame settings.
  void Awake() override;
  /// Clears the state and the path, hides and empties the ribbon.
  void Start() override;
  /// The state machine above.
  void Update() override;

  /// True when a touch exists and touch 0's finger is over a UI element
  /// (always false with mouse input).
  bool checkUIHit();
  /// Handles INPUT_DOWN, INPUT_DOWNING or INPUT_UP: casts a ray (at most 100
  /// units) from `camera` through the pointer; only a hit on "Touch" counts.
  void checkRay(int type);
  /// Appends vec (and qua when use_quaternion) unless the path is full or vec
  /// lies within POINT_DISTANCE of the last point.
  void addPoint(core::Vec3 vec, bool use_quaternion, core::Quat qua);
  /// Empties the path and parks the mark at (-1000, 0, 0).
  void resetPoint();
  /// Puts the follower on the mark and stops it.
  void resetLate();
  /// One frame of critically damped smoothing of the follower toward the mark
  /// (smooth time 2.5 x delta time, no overshoot); true when it is within 1.0.
  bool updateLate();
  /// Rebuilds the ribbon through points 0 .. point-1 (the last segment's
  /// slots are reserved but stay empty).
  void meshCreate();

  void OnCloned(const core::CloneMap& map) override;

 private:
  void SetRibbonVisible(bool visible);
  void Record();
  void DrawingFrame();
  void ReplayFrame();
};
