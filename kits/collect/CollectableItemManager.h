#pragma once

#include <string>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Event.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"
#include "kits/collect/CollectableItem.h"

namespace CollectItem {

/// The scene's registry of collectable items (one per scene) and its
/// collected event.
class CollectableItemManager : public core::Behaviour {
 public:
  /// Raised once for every item whose flight has ended.
  core::Event<> _onCollect;

  /// Registers every active CollectableItem of the scene at this moment.
  void Awake() override;

  void RegisterItem(core::Ref<CollectableItem> item);
  /// Starts the collect effect, flying to `target`, on every registered item
  /// that still exists and whose Id equals `id` (ordinal comparison). An item
  /// without an ItemCollectEffect is a scene fault: throws MissingReferenceError
  /// after the items before it have started.
  void CollectItem(const std::string& id, core::Ref<core::Transform> target);

  /// The registry, destroyed items included (they are never removed).
  const std::vector<core::Ref<CollectableItem>>& Items() const { return _items; }

 private:
  std::vector<core::Ref<CollectableItem>> _items;
};

}  // namespace CollectItem
