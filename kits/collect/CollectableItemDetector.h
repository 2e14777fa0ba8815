#pragma once

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "kits/collect/CollectableItemManager.h"

namespace core {
class Collider;
}

namespace CollectItem {

/// The trigger on a collecting character, a child of the body the items fly
/// to: touching an item collects its whole group.
class CollectableItemDetector : public core::Behaviour {
 public:
  core::Ref<CollectableItemManager> _manager;  // the scene's first manager, looked up at creation

  void Awake() override;
  void OnCloned(const core::CloneMap& map) override { _manager = map.Remap(_manager); }
  /// A collider whose object has a CollectableItem collects that item's group
  /// toward this object's parent (this object when it has none).
  void OnTriggerEnter(core::Collider& other) override;
};

}  // namespace CollectItem
