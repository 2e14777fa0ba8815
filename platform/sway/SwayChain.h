#pragma once

#include <vector>

#include "core/math/Quat.h"
#include "core/math/Vec3.h"

namespace sway {

/// A position and rotation in world space (or in a parent's space for rest poses).
struct Pose {
  core::Vec3 position;
  core::Quat rotation;
};

/// A chain of nodes hanging from a moving base, each node a unit point mass on
/// a damped spring that pulls it toward its rest place in the base's frame.
/// The masses keep their world momentum, so the chain trails behind the base's
/// acceleration and turns and swings back when the base stops; springs get
/// softer up the chain, so the top lags most and the column bends.
///
/// The springs do not pull on one another: each node is one damped oscillator
/// driven by the base, integrated implicitly (backward Euler), which is stable
/// for any step and stiffness and only ever removes energy, so the chain
/// cannot whip up energy however long it is. The damper acts on the velocity
/// relative to the rest place (no lean at a steady speed). A deflection is
/// capped at half the node's height above the base. The output blends rest
/// and simulated places by the strength, then keeps every link at its rest
/// length and turns each node by the bend of its link.
/// Plain data: no engine objects, any thread.
class SwayChain {
 public:
  /// Natural frequency of the lowest node's spring, in radians per second, for
  /// a muscle rapidity in [0, 1] (clamped): 2 at 0 (slow, loose) to 20 at 1 (quick, firm).
  static float Frequency(float musclesRapidity);
  /// Node i's frequency: Frequency / (1 + 0.25 i).
  static float NodeFrequency(float musclesRapidity, int node);
  /// Node i's damping ratio, 0.3 sqrt(1 + 0.25 i): a few swings at the base,
  /// fewer up the chain, so a tall stack settles about as fast as a short one.
  static float DampingRatio(int node);

  /// Rebuilds the chain: `restLocal[i]` is node i's rest pose in its parent's
  /// space (node 0's parent is the base). Nodes start at rest on `base`, still.
  void Reset(std::vector<Pose> restLocal, const Pose& base);

  /// Sway strength in [0, 1] (clamped): 0 keeps the chain rigid at rest, 1 shows the simulation fully.
  void SetSimulatorAmount(float amount);
  float SimulatorAmount() const { return amount_; }
  /// Muscle rapidity in [0, 1] (clamped): how fast nodes return to rest.
  void SetMusclesRapidity(float rapidity);
  float MusclesRapidity() const { return rapidity_; }

  /// Advances `dt` seconds with the base now at `base`. A dt of 0 or less
  /// only recomputes the output. Cost: linear in the node count, no allocation.
  void Step(const Pose& base, float dt);

  int NodeCount() const { return static_cast<int>(rest_.size()); }
  /// World poses of the nodes after the last Reset or Step, root end first.
  const std::vector<Pose>& Poses() const { return out_; }
  /// Where each node would stand with no sway, for the last base given.
  const std::vector<Pose>& RestPoses() const { return restWorld_; }
  /// Kinetic plus spring energy of the simulated masses (unit mass each).
  float Energy() const;

 private:
  std::vector<Pose> rest_;          // rest pose in the parent's space
  std::vector<Pose> inBase_;        // rest pose in the base's space
  std::vector<float> length_;       // rest link length
  std::vector<float> reach_;        // largest deflection
  std::vector<core::Vec3> x_;       // simulated world positions
  std::vector<core::Vec3> v_;       // their velocities
  std::vector<core::Vec3> target_;  // rest places of the last step
  std::vector<core::Vec3> targetVelocity_;
  std::vector<Pose> out_;
  std::vector<Pose> restWorld_;
  float amount_ = 1.0f;
  float rapidity_ = 0.5f;
};

}  // namespace sway
