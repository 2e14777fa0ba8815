#pragma once

#include <string>

#include "core/engine/Component.h"

namespace CollectItem {

/// An item a character collects by touching it. Items with the same `Id` form
/// a group that is collected together.
class CollectableItem : public core::Behaviour {
 public:
  std::string Id;  // group id

  void SetId(std::string id);
  /// A scene item without an id given takes its object's name, so items named
  /// alike form one group; a spawned item keeps its batch's id.
  void Start() override;

 private:
  bool _idGiven = false;
};

}  // namespace CollectItem
