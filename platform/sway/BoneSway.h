#pragma once

#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"
#include "platform/sway/SwayChain.h"

namespace sway {

/// Procedural bone sway: moves and turns an ordered chain of node transforms
/// (root end first, each the child of the one before, the first hanging from
/// a base transform) as a SwayChain, once per physics step. The rest pose is
/// the chain's local pose when the nodes are given.
class BoneSway : public core::Behaviour {
 public:
  /// Sway strength, 0 (rigid) to 1 (fully simulated); clamped.
  void SetSimulatorAmount(float amount) { chain_.SetSimulatorAmount(amount); }
  float SimulatorAmount() const { return chain_.SimulatorAmount(); }
  /// How fast the nodes follow their rest pose, 0 to 1; clamped.
  void SetMusclesRapidity(float rapidity) { chain_.SetMusclesRapidity(rapidity); }
  float MusclesRapidity() const { return chain_.MusclesRapidity(); }

  /// Takes the chain: the base is the first node's parent; every node's
  /// current local pose becomes its rest pose; the simulation starts at rest.
  /// An empty list, or a first node without a parent, leaves nothing to move.
  void SetNodes(std::vector<core::Ref<core::Transform>> nodes);
  const std::vector<core::Ref<core::Transform>>& Nodes() const { return nodes_; }
  const SwayChain& Chain() const { return chain_; }

  /// One simulation step of the physics step length; writes the nodes' world
  /// poses. Stops at the first node that is gone (the rest hang from it).
  void FixedUpdate() override;
  void OnCloned(const core::CloneMap& map) override;

 private:
  Pose BasePose() const;

  std::vector<core::Ref<core::Transform>> nodes_;
  core::Ref<core::Transform> base_;
  SwayChain chain_;
};

}  // namespace sway
