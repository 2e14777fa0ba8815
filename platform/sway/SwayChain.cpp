/*
 * Simulates each node as its own damped spring around a rest place carried by the base, then
 * shapes the results into a connected chain for output. Reset flattens the parent-relative rest
 * poses into the base's space and sizes every array, which Step relies on. Step runs root end
 * first, because each output link starts at the parent's finished position. Those link corrections
 * are never fed back into the simulated positions.
 */
#include "platform/sway/SwayChain.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sway {

using core::Quat;
using core::Vec3;

namespace {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

float SwayChain::Frequency(float musclesRapidity) { return 2.0f + 18.0f * Clamp01(musclesRapidity); }

float SwayChain::NodeFrequency(float musclesRapidity, int node) {
  return Frequency(musclesRapidity) / (1.0f + 0.25f * static_cast<float>(node));
}

float SwayChain::DampingRatio(int node) { return 0.3f * std::sqrt(1.0f + 0.25f * static_cast<float>(node)); }

void SwayChain::Reset(std::vector<Pose> restLocal, const Pose& base) {
  rest_ = std::move(restLocal);
  const size_t n = rest_.size();
  inBase_.assign(n, Pose{});
  length_.assign(n, 0.0f);
  reach_.assign(n, 0.0f);
  x_.assign(n, Vec3::Zero());
  v_.assign(n, Vec3::Zero());
  target_.assign(n, Vec3::Zero());
  targetVelocity_.assign(n, Vec3::Zero());
  out_.assign(n, Pose{});
  restWorld_.assign(n, Pose{});
  Pose parent;  // in the base's space
  float height = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    inBase_[i] = {parent.position + parent.rotation * rest_[i].position, parent.rotation * rest_[i].rotation};
    length_[i] = rest_[i].position.Magnitude();
    height += length_[i];
    // Height is the summed link lengths, not a vertical distance: two links of length 1 give
    // reaches 0.5 and 1.
    reach_[i] = 0.5f * height;
    parent = inBase_[i];
    const Pose world{base.position + base.rotation * inBase_[i].position, base.rotation * inBase_[i].rotation};
    x_[i] = world.position;
    target_[i] = world.position;
    out_[i] = world;
    restWorld_[i] = world;
  }
}

void SwayChain::SetSimulatorAmount(float amount) { amount_ = Clamp01(amount); }

void SwayChain::SetMusclesRapidity(float rapidity) { rapidity_ = Clamp01(rapidity); }

void SwayChain::Step(const Pose& base, float dt) {
  const bool advance = dt > 0.0f;
  Vec3 parentPosition = base.position;
  Vec3 restParent = base.position;
  for (size_t i = 0; i < rest_.size(); ++i) {
    const Vec3 target = base.position + base.rotation * inBase_[i].position;
    const Quat restRotation = base.rotation * inBase_[i].rotation;
    restWorld_[i] = {target, restRotation};

    if (advance) {
      // Backward Euler of x'' = -k (x - t) - c (x' - t').
      const float w = NodeFrequency(rapidity_, static_cast<int>(i));
      const float k = w * w;
      const float c = 2.0f * DampingRatio(static_cast<int>(i)) * w;
      // Velocity of the rest place since the last advancing step; a call with dt 0 leaves target_
      // alone, so its base movement is counted in the next real step.
      const Vec3 u = (target - target_[i]) / dt;
      // Solved for the new velocity, which puts the stiffness and damping in the divisor. Node 0
      // at rapidity 0.5 has w = 11, k = 121, c = 6.6; with dt = 0.02 the divisor is 1.1804.
      v_[i] = (v_[i] - (x_[i] - target) * (dt * k) + u * (dt * c)) / (1.0f + dt * c + dt * dt * k);
      x_[i] += v_[i] * dt;
      const Vec3 deflection = x_[i] - target;
      const float d = deflection.Magnitude();
      if (d > reach_[i]) {
        const Vec3 n = deflection / d;
        x_[i] = target + n * reach_[i];
        // Only speed leading further out from the moving rest place is removed; sliding along the
        // limit and returning inward are kept.
        const float outward = Vec3::Dot(v_[i] - u, n);
        if (outward > 0.0f) v_[i] -= n * outward;
      }
      target_[i] = target;
      targetVelocity_[i] = u;
    }

    Vec3 position = target + (x_[i] - target) * amount_;
    const Vec3 restLink = target - restParent;
    const Vec3 link = position - parentPosition;
    const float linkLength = link.Magnitude();
    Quat rotation = restRotation;
    // A link of nearly zero length has no usable direction, so such a node keeps its blended
    // position and rest rotation.
    if (linkLength > Vec3::kNormalizeEpsilon && length_[i] > Vec3::kNormalizeEpsilon) {
      position = parentPosition + link * (length_[i] / linkLength);
      rotation = (Quat::FromToRotation(restLink, position - parentPosition) * restRotation).Normalized();
    }
    out_[i] = {position, rotation};
    parentPosition = position;
    restParent = target;
  }
}

// Measured relative to the moving rest places, so a chain travelling steadily with its base,
// undeflected, has none.
float SwayChain::Energy() const {
  float e = 0.0f;
  for (size_t i = 0; i < x_.size(); ++i) {
    const float w = NodeFrequency(rapidity_, static_cast<int>(i));
    e += 0.5f * (v_[i] - targetVelocity_[i]).SqrMagnitude() + 0.5f * w * w * (x_[i] - target_[i]).SqrMagnitude();
  }
  return e;
}

}  // namespace sway
