#pragma once

#include <functional>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "kits/stack/ItemStorage.h"
#include "kits/stack/StackItem.h"

namespace StackCore {

/// A trigger on the carrier: while it touches a storage it takes the
/// storage's top item once per storage interval (the first one a full interval
/// after contact) and hands it to the receiver. While the receiver says it
/// has no room, nothing is taken, so no item leaves the storage that nobody
/// carries.
class StorageItemCollector : public core::Behaviour {
 public:
  using OnCollectItem = std::function<void(StackItem&)>;
  using HasRoom = std::function<bool()>;

  /// `onCollectItem` receives every item taken; `hasRoom`, when given, is
  /// asked before each hand-over.
  void SetOnCollectItem(OnCollectItem onCollectItem, HasRoom hasRoom = {});
  /// The storage being touched, or null.
  ItemStorage* Storage() const { return _storage.TryGet(); }

  void Update() override;
  void OnTriggerEnter(core::Collider& other) override;
  void OnTriggerExit(core::Collider& other) override;

 private:
  void CollectMaterialFromStorage();

  core::Ref<ItemStorage> _storage;
  float _elapsedTime = 0.0f;
  OnCollectItem _onCollectItem;
  HasRoom _hasRoom;
};

}  // namespace StackCore
