/*
 * Turns a trigger touch into a group collection request to the scene's manager.
 */
#include "kits/collect/CollectableItemDetector.h"

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/physics/Collider.h"

namespace CollectItem {

void CollectableItemDetector::Awake() { _manager = core::FindObjectOfType<CollectableItemManager>(); }

void CollectableItemDetector::OnTriggerEnter(core::Collider& other) {
  CollectableItem* item = other.sceneObject().GetComponent<CollectableItem>();
  // Colliders without a CollectableItem can enter the trigger too and are ignored.
  if (!item) return;
  core::Transform* parent = transform().Parent();
  _manager->CollectItem(item->Id, parent ? parent : &transform());
}

}  // namespace CollectItem
