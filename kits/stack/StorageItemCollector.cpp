/*
 * Trigger contact selects one storage, and the per-frame update turns contact time into periodic
 * hand-overs. Entering a storage restarts the clock, and each elapsed interval makes one attempt,
 * which ends in the receiver's callback. The callback has to be set before the first hand-over,
 * because the item leaves the storage before the callback is tested.
 */
#include "kits/stack/StorageItemCollector.h"

#include <utility>

#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/physics/Collider.h"

namespace StackCore {

void StorageItemCollector::SetOnCollectItem(OnCollectItem onCollectItem, HasRoom hasRoom) {
  _onCollectItem = std::move(onCollectItem);
  _hasRoom = std::move(hasRoom);
}

void StorageItemCollector::OnTriggerEnter(core::Collider& other) {
  if (auto* storage = other.sceneObject().GetComponent<ItemStorage>()) {
    _storage = storage;
    _elapsedTime = 0.0f;
  }
}

void StorageItemCollector::OnTriggerExit(core::Collider& other) {
  auto* storage = other.sceneObject().GetComponent<ItemStorage>();
  // Leaving a storage other than the current one changes nothing, so a newer contact survives when
  // the older storage is left later.
  if (storage && _storage == storage) _storage = nullptr;
}

void StorageItemCollector::Update() {
  ItemStorage* storage = _storage.TryGet();
  if (!storage) return;
  _elapsedTime += core::Time::DeltaTime();
  if (_elapsedTime >= storage->CollectItemInterval()) {
    CollectMaterialFromStorage();
    // Resetting to zero drops the overshoot: with an interval of 0.5 and a clock at 0.52, the next
    // item still waits a full 0.5 s.
    _elapsedTime = 0.0f;
  }
}

void StorageItemCollector::CollectMaterialFromStorage() {
  ItemStorage& storage = *_storage;
  // Hold the hand-over back while the receiver is full: taking the item would
  // lose it to both sides.
  if (!storage.HasItem() || (_hasRoom && !_hasRoom())) {
    _elapsedTime = 0.0f;
    return;
  }
  core::Ref<core::SceneObject> item = storage.CollectItem();
  if (_onCollectItem) _onCollectItem(item->RequireComponent<StackItem>());
}

}  // namespace StackCore
