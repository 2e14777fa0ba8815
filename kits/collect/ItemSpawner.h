#pragma once

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/SceneObject.h"
#include "kits/collect/CollectableItemManager.h"

namespace CollectItem {

/// Creates columns of items that share a fresh id, so that a column is
/// collected together.
class ItemSpawner : public core::Behaviour {
 public:
  /// Template carrying CollectableItem, ItemCollectEffect and a rigid body.
  core::Ref<core::SceneObject> _itemPrefab;
  float _itemHeight = 0.0f;                                   // spacing of the column
  bool _disableRigid = false;                                 // make spawned items kinematic
  core::Ref<CollectableItemManager> _collectableItemManager;  // looked up at creation

  void Awake() override;
  void OnCloned(const core::CloneMap& map) override;
  /// `count` copies of the template as children of the spawner, one above the
  /// other at local (0, _itemHeight x i, 0), with one new GUID as their id,
  /// each registered with the manager. Throws MissingReferenceError without a
  /// template or manager, or when the template lacks a CollectableItem.
  void Spawn(int count);
};

}  // namespace CollectItem
