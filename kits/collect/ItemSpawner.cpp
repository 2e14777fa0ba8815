/*
 * Stacks copies of a template under the spawner and registers each with the scene's manager,
 * drawing one GUID per Spawn call so that each call makes a separate group.
 */
#include "kits/collect/ItemSpawner.h"

#include "core/engine/Engine.h"
#include "core/physics/Rigidbody.h"
#include "kits/collect/Guid.h"

namespace CollectItem {

void ItemSpawner::Awake() { _collectableItemManager = core::FindObjectOfType<CollectableItemManager>(); }

void ItemSpawner::OnCloned(const core::CloneMap& map) {
  _itemPrefab = map.Remap(_itemPrefab);
  _collectableItemManager = map.Remap(_collectableItemManager);
}

void ItemSpawner::Spawn(int count) {
  // Both references are resolved before the loop, so a missing one throws before any copy exists,
  // even for a count of zero.
  const core::SceneObject& prefab = *_itemPrefab;
  CollectableItemManager& manager = *_collectableItemManager;
  const std::string id = NewGuid();
  for (int i = 0; i < count; ++i) {
    core::SceneObject& copy = core::Instantiate(prefab, &transform());
    CollectableItem& item = copy.RequireComponent<CollectableItem>();
    item.SetId(id);
    // With _itemHeight 0.5, the copy at i = 3 sits at local y 1.5.
    copy.transform().SetLocalPosition({0.0f, _itemHeight * static_cast<float>(i), 0.0f});
    manager.RegisterItem(&item);
    if (_disableRigid)
      if (auto* body = copy.GetComponent<core::Rigidbody>()) body->SetIsKinematic(true);
  }
}

}  // namespace CollectItem
