/*
 * Passes an entering collider's StackItem to the registered callback; without an item or a
 * callback nothing happens.
 */
#include "kits/stack/ItemCollector.h"

#include "core/engine/SceneObject.h"
#include "core/physics/Collider.h"

namespace StackCore {

void ItemCollector::OnTriggerEnter(core::Collider& other) {
  if (auto* item = other.sceneObject().GetComponent<StackItem>())
    if (_onDetect) _onDetect(*item);
}

}  // namespace StackCore
