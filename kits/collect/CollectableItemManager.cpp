/*
 * Keeps references to the items found at Awake() or registered later, and on request starts the
 * collect effect of each live item whose id matches.
 */
#include "kits/collect/CollectableItemManager.h"

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "kits/collect/ItemCollectEffect.h"

namespace CollectItem {

void CollectableItemManager::Awake() {
  for (CollectableItem* item : core::FindObjectsOfType<CollectableItem>()) _items.emplace_back(item);
}

void CollectableItemManager::RegisterItem(core::Ref<CollectableItem> item) { _items.push_back(std::move(item)); }

void CollectableItemManager::CollectItem(const std::string& id, core::Ref<core::Transform> target) {
  // The callback holds a Ref and tests it, so that a manager gone by then is not touched;
  // _onCollect is raised per item, not per group.
  core::Ref<CollectableItemManager> self(this);
  for (const core::Ref<CollectableItem>& ref : _items) {
    CollectableItem* item = ref.TryGet();
    if (!item || item->Id != id) continue;
    item->sceneObject().RequireComponent<ItemCollectEffect>().OnCollectItem(target, [self] {
      if (CollectableItemManager* manager = self.TryGet()) manager->_onCollect.Raise();
    });
  }
}

}  // namespace CollectItem
