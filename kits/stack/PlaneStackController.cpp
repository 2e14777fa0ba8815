/*
 * Ages the items, then walks them from the bottom, adding each height before placing: heights 1
 * and 2 give offsets 1 and 3.
 */
#include "kits/stack/PlaneStackController.h"

#include "core/engine/Time.h"

namespace StackCore {

void PlaneStackController::FixedUpdate() {
  AgeItems(core::Time::DeltaTime());
  const core::Vec3 base = _root->Position();
  const core::Quat rotation = transform().Rotation();
  float h = 0.0f;
  for (const StackedItem& entry : _items) {
    h += entry.Height;
    PullToward(entry, base + core::Vec3(0.0f, h, 0.0f), rotation);
  }
}

}  // namespace StackCore
