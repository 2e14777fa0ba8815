/*
 * Gives an item its group id; one set before Start() outranks the object's name.
 */
#include "kits/collect/CollectableItem.h"

#include "core/engine/SceneObject.h"

namespace CollectItem {

void CollectableItem::SetId(std::string id) {
  Id = std::move(id);
  _idGiven = true;
}

void CollectableItem::Start() {
  if (!_idGiven) Id = sceneObject().Name();
}

}  // namespace CollectItem
