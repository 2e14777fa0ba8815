#pragma once

#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"

namespace Inventory {

/// Builds the chain of nodes a stack rides on and hands it to the bone sway,
/// which moves and turns the nodes from then on.
class SwayBoneView : public core::Behaviour {
 public:
  /// The node transforms, bottom node first.
  std::vector<core::Ref<core::Transform>> Bones;

  /// Hangs `nodeCount` objects "Node0", "Node1", ... from `root`, each the
  /// child of the one before at (0, edgeLength, 0) in its parent, created
  /// world-aligned; then adds a sway::BoneSway to this object with the given
  /// strength and muscle rapidity and the nodes, root end first.
  void Initialize(core::Transform& root, int nodeCount, float edgeLength, float simulatorAmount, float musclesRapidity);
  void OnCloned(const core::CloneMap& map) override;
};

}  // namespace Inventory
