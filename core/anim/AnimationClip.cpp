/*
 * Samples keyframe curves and blends the results into transforms. The public adders funnel through
 * AddCurve, whose checks the samplers rely on. PoseBlend::Add looks up a curve's target below the
 * root and accumulates weighted values per transform and property; Apply normalises the sums,
 * writes them and empties the blend. The transforms reached by Add must still exist when Apply
 * runs, since only raw pointers are kept.
 */
#include "core/anim/AnimationClip.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/engine/Transform.h"
#include "core/math/Keyframes.h"
#include "core/math/Mathf.h"

namespace core {

using keyframes::KeyBefore;
using keyframes::KeyFactor;

Vec3 TransformCurve::SampleVector(float t) const {
  if (vectors.empty()) return Vec3::Zero();
  const size_t i = KeyBefore(times, t);
  // The last key has no successor to blend with, so the bound is tested before vectors[i + 1] is
  // read.
  if (i + 1 >= vectors.size() || interpolation == Interpolation::Step || t <= times.front()) return vectors[i];
  return Vec3::Lerp(vectors[i], vectors[i + 1], KeyFactor(times, i, t));
}

Quat TransformCurve::SampleRotation(float t) const {
  if (rotations.empty()) return Quat::Identity();
  const size_t i = KeyBefore(times, t);
  if (i + 1 >= rotations.size() || interpolation == Interpolation::Step || t <= times.front())
    return rotations[i].Normalized();
  return Quat::Slerp(rotations[i], rotations[i + 1], KeyFactor(times, i, t));
}

float AnimationClip::length() const {
  if (length_ > 0.0f) return length_;
  float last = 0.0f;
  for (const auto& c : curves_)
    if (!c.times.empty()) last = std::max(last, c.times.back());
  return last;
}

void AnimationClip::AddCurve(TransformCurve curve) {
  const size_t values =
      curve.property == TransformCurve::Property::Rotation ? curve.rotations.size() : curve.vectors.size();
  // Sampling uses one index for times and values, so the counts must match; equal neighbouring
  // times pass the order check below.
  if (values != curve.times.size())
    throw std::invalid_argument(fmt::format("clip \"{}\": curve \"{}\" has {} times and {} values", Name(), curve.path,
                                            curve.times.size(), values));
  if (!std::is_sorted(curve.times.begin(), curve.times.end()))
    throw std::invalid_argument(fmt::format("clip \"{}\": curve \"{}\" has decreasing times", Name(), curve.path));
  curves_.push_back(std::move(curve));
}

void AnimationClip::AddPositionCurve(std::string path, std::vector<float> times, std::vector<Vec3> values,
                                     TransformCurve::Interpolation interpolation) {
  AddCurve(
      {std::move(path), TransformCurve::Property::Position, interpolation, std::move(times), std::move(values), {}});
}

void AnimationClip::AddRotationCurve(std::string path, std::vector<float> times, std::vector<Quat> values,
                                     TransformCurve::Interpolation interpolation) {
  AddCurve(
      {std::move(path), TransformCurve::Property::Rotation, interpolation, std::move(times), {}, std::move(values)});
}

void AnimationClip::AddScaleCurve(std::string path, std::vector<float> times, std::vector<Vec3> values,
                                  TransformCurve::Interpolation interpolation) {
  AddCurve({std::move(path), TransformCurve::Property::Scale, interpolation, std::move(times), std::move(values), {}});
}

void AnimationClip::SampleAnimation(Transform& root, float time) const {
  PoseBlend blend;
  blend.Add(*this, time, 1.0f, root);
  blend.Apply();
}

void PoseBlend::Add(const AnimationClip& clip, float time, float weight, Transform& root) {
  // Skipping zero, negative and NaN weights keeps each channel's sum above 0, which Apply divides
  // by.
  if (!(weight > 0.0f)) return;
  for (const TransformCurve& c : clip.curves()) {
    Transform* target = c.path.empty() ? &root : root.Find(c.path);
    if (!target) continue;
    // Normalising per channel means a property that only one clip drives gets its full value:
    // weight 0.25 and x 4 store 1, and 1 / 0.25 gives 4 back.
    Channel& ch = channels_[{target, static_cast<int>(c.property)}];
    // The sum starts at four zeros, not identity, so the first sample sets its direction. Without
    // the sign flip, equal weights of (0, 0, 0, 1) and (0, 0, 0, -1), which are the same rotation,
    // would add up to nothing.
    if (c.property == TransformCurve::Property::Rotation) {
      Quat q = c.SampleRotation(time);
      // Keep every sample in the hemisphere of the first so the sum does not cancel.
      if (ch.weight > 0.0f && Quat::Dot(q, ch.rotation) < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
      ch.rotation = {ch.rotation.x + q.x * weight, ch.rotation.y + q.y * weight, ch.rotation.z + q.z * weight,
                     ch.rotation.w + q.w * weight};
    } else {
      ch.vector += c.SampleVector(time) * weight;
    }
    ch.weight += weight;
  }
}

void PoseBlend::Apply() {
  for (const auto& [key, ch] : channels_) {
    Transform* t = key.first;
    switch (static_cast<TransformCurve::Property>(key.second)) {
      case TransformCurve::Property::Position:
        t->SetLocalPosition(ch.vector / ch.weight);
        break;
      case TransformCurve::Property::Rotation:
        t->SetLocalRotation(ch.rotation);  // normalises
        break;
      case TransformCurve::Property::Scale:
        t->SetLocalScale(ch.vector / ch.weight);
        break;
    }
  }
  channels_.clear();
}

// With length 2 and time 2.5, Loop gives 0.5, PingPong 1.5 and the clamping modes 2. A length that
// is not positive gives 0 before any wrapping by it.
float WrapTime(float time, float length, WrapMode mode) {
  if (!(length > 0.0f)) return 0.0f;
  switch (mode) {
    case WrapMode::Loop:
      return Mathf::Repeat(time, length);
    case WrapMode::PingPong:
      return Mathf::PingPong(time, length);
    default:
      return Mathf::Clamp(time, 0.0f, length);
  }
}

}  // namespace core
