#pragma once

#include <string>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "kits/collect/CollectableItemManager.h"

namespace scenes {

/// What a collect scene's run did, for its summary: collect events, what
/// there was at the start, and the id of every registered item (kept, since
/// a collected item is removed with its id).
class CollectTally : public core::Behaviour {
 public:
  core::Ref<CollectItem::CollectableItemManager> manager;
  int collectEvents = 0;
  int dustAtStart = 0;
  int destroyablesAtStart = 0;
  std::vector<std::string> ids;  // by registry index
  std::vector<bool> removed;     // by registry index

  /// Records the items registered since the last call and logs each removal
  /// once. Items are appended to the registry only, and none is collected and
  /// removed in the frame it was registered or started.
  void LateUpdate() override;
};

}  // namespace scenes
