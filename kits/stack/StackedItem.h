#pragma once

#include "core/engine/Object.h"
#include "core/engine/SceneObject.h"

namespace StackCore {

/// One carried item: the object, the height it takes and its age in the stack.
struct StackedItem {
  StackedItem(core::Ref<core::SceneObject> item, float height, float elapsedTime)
      : Item(std::move(item)), Height(height), ElapsedTime(elapsedTime) {}

  core::Ref<core::SceneObject> Item;
  float Height = 0.0f;       // the item's ItemHeight when it was taken
  float ElapsedTime = 0.0f;  // seconds since it was taken (physics steps)
};

}  // namespace StackCore
