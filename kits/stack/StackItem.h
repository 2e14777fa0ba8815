#pragma once

#include "core/engine/Component.h"

namespace StackCore {

/// Marks an object as an item a carrier can stack, and holds how tall it
/// stands in a plane stack. Scrape and snow pieces get one at run time
/// (height 0).
class StackItem : public core::Behaviour {
 public:
  float _itemHeight = 0.0f;  // height the item takes in a plane stack

  float ItemHeight() const { return _itemHeight; }

  /// Makes the item's rigid body kinematic and disables its first collider,
  /// so a stack can carry it; either may be absent.
  void DisableCollision();
};

}  // namespace StackCore
