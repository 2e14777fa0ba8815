#pragma once

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "kits/collect/ItemSpawner.h"

namespace CollectItem {

/// Spawns a column of kCount items whenever the secondary mouse button goes down.
class SpawnSample : public core::Behaviour {
 public:
  static constexpr int kCount = 20;

  core::Ref<ItemSpawner> _spawner;  // set in the scene

  void Update() override;
  void OnCloned(const core::CloneMap& map) override { _spawner = map.Remap(_spawner); }
};

}  // namespace CollectItem
