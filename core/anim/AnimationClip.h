#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/Object.h"
#include "core/math/Quat.h"
#include "core/math/Vec3.h"

namespace core {

class Transform;

/// What happens when a clip's time runs past its end. Default defers to the
/// clip's own mode, and a clip's Default means Once.
enum class WrapMode { Default, Once, Loop, PingPong, ClampForever };

/// Keyframes of one transform property of one object below the animated one.
struct TransformCurve {
  enum class Property { Position, Rotation, Scale };
  enum class Interpolation { Linear, Step };

  /// Slash path below the animated object ("Arm/Hand"); "" is the object itself.
  std::string path;
  Property property = Property::Position;
  Interpolation interpolation = Interpolation::Linear;
  std::vector<float> times;     // seconds, non-decreasing
  std::vector<Vec3> vectors;    // keys of Position and Scale curves
  std::vector<Quat> rotations;  // keys of Rotation curves

  /// Value at time t, clamped to the first and last key: linear between keys
  /// (spherical for rotations), the earlier key for Step. An empty curve gives
  /// zero / identity.
  Vec3 SampleVector(float t) const;
  Quat SampleRotation(float t) const;
};

/// An animation asset: a length, a wrap mode and transform keyframe curves.
/// Shared as std::shared_ptr<AnimationClip>.
class AnimationClip : public Object {
 public:
  explicit AnimationClip(std::string name = "New Animation") : Object(std::move(name)) {}

  /// The set length, else the last key time of all curves.
  float length() const;
  void SetLength(float seconds) { length_ = seconds; }
  WrapMode wrapMode() const { return wrapMode_; }
  void SetWrapMode(WrapMode mode) { wrapMode_ = mode; }
  float frameRate() const { return frameRate_; }
  void SetFrameRate(float fps) { frameRate_ = fps; }

  /// Adds a curve; throws std::invalid_argument when times and values differ
  /// in length or the times decrease.
  void AddPositionCurve(std::string path, std::vector<float> times, std::vector<Vec3> values,
                        TransformCurve::Interpolation interpolation = TransformCurve::Interpolation::Linear);
  void AddRotationCurve(std::string path, std::vector<float> times, std::vector<Quat> values,
                        TransformCurve::Interpolation interpolation = TransformCurve::Interpolation::Linear);
  void AddScaleCurve(std::string path, std::vector<float> times, std::vector<Vec3> values,
                     TransformCurve::Interpolation interpolation = TransformCurve::Interpolation::Linear);
  const std::vector<TransformCurve>& curves() const { return curves_; }
  void ClearCurves() { curves_.clear(); }

  /// Puts the objects below `root` into the pose at `time` (clamped to the
  /// curves' keys). Curves whose path is absent are skipped.
  void SampleAnimation(Transform& root, float time) const;

 private:
  void AddCurve(TransformCurve curve);

  std::vector<TransformCurve> curves_;
  float length_ = 0.0f;
  float frameRate_ = 60.0f;
  WrapMode wrapMode_ = WrapMode::Default;
};

/// Weighted blend of clip poses: Add each clip sample with its weight, then
/// Apply writes, per animated property, the weight-normalised average
/// (rotations blended along the shorter arc and normalised).
class PoseBlend {
 public:
  void Add(const AnimationClip& clip, float time, float weight, Transform& root);
  void Apply();

 private:
  struct Channel {
    float weight = 0.0f;
    Vec3 vector;
    Quat rotation{0, 0, 0, 0};
  };
  std::map<std::pair<Transform*, int>, Channel> channels_;
};

/// Time inside a clip of `length` for a running time under `mode` (Once and
/// ClampForever clamp; Loop repeats; PingPong bounces).
float WrapTime(float time, float length, WrapMode mode);

}  // namespace core
