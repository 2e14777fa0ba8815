#pragma once

#include <functional>

#include "core/engine/Component.h"
#include "core/engine/Job.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"

namespace CollectItem {

/// The pick-up animation of a collectable item: it pops up with a random
/// tumble, flies to the collector and disappears.
class ItemCollectEffect : public core::Behaviour {
 public:
  /// Rise progress per second: the rise lasts 1 / kRiseRate s.
  static constexpr float kRiseRate = 5.0f;
  /// Flight speed toward the target, units per second.
  static constexpr float kFlightSpeed = 10.0f;
  /// Squared distance below which the item has arrived.
  static constexpr float kCaptureSqrDistance = 0.025f;
  /// Seconds between arrival and the item's removal.
  static constexpr float kDestroyDelay = 0.05f;

  ItemCollectEffect() = default;
  // A copy of a flying item is a fresh, idle item.
  ItemCollectEffect(const ItemCollectEffect& other) : Behaviour(other) {}

  /// Switches the item's physics off (collider disabled, body kinematic) and
  /// starts the collect job flying to `target`; `onCollected` runs once, on
  /// arrival. An item that is already being collected ignores the call, so a
  /// group touched twice in one physics step still flies and reports once.
  void OnCollectItem(core::Ref<core::Transform> target, std::function<void()> onCollected);
  bool IsCollecting() const { return _collecting; }

  /// 1 - (1 - x)^3: a cubic ease-out.
  static float EaseOutQuint(float x);

 private:
  core::Job CollectEffect(core::Ref<core::Transform> target, std::function<void()> onCollected);

  bool _collecting = false;
};

}  // namespace CollectItem
