#pragma once

#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"
#include "kits/stack/DeployEffectBase.h"
#include "kits/stack/StackItem.h"
#include "kits/stack/StackedItem.h"

namespace StackCore {

/// What both stack controllers share: at creation they bind the carrier's
/// ItemCollector, StorageItemCollector and ItemDeployer (on this object or its
/// active children) and find a DeployEffectBase; picked-up items are taken up
/// to the capacity; a deploy removes and destroys the last one taken.
/// Carried items are not re-parented: the controllers drive their world poses
/// each physics step.
class StackControllerBase : public core::Behaviour {
 public:
  core::Ref<core::Transform> _root;  // base of the stack
  int _capacity = 0;                 // most items carried
  float _deployInterval = 0.0f;      // seconds between two deploys inside a deploy zone

  /// The carried items, first taken (bottom) first.
  const std::vector<StackedItem>& Items() const { return _items; }
  int ItemCount() const { return static_cast<int>(_items.size()); }
  bool HasRoom() const { return ItemCount() < _capacity; }
  /// Totals since creation: items taken, deployed, and the most carried at once.
  int TakenCount() const { return _taken; }
  int DeployedCount() const { return _deployed; }
  int MostCarried() const { return _mostCarried; }

  /// Binds the callbacks; throws core::MissingReferenceError when the carrier
  /// lacks one of the three triggers.
  void Awake() override;
  void OnCloned(const core::CloneMap& map) override;

 protected:
  StackControllerBase() = default;
  StackControllerBase(const StackControllerBase& other);

  /// Takes `item` unless the stack is full; returns whether it was taken.
  virtual bool OnDetect(StackItem& item);
  /// Removes the last item taken, destroys it and plays the deploy effect.
  virtual void OnDeploy();
  /// Adds the step to every item's age.
  void AgeItems(float step);
  /// Moves `entry` toward the target pose by its age (clamped to 1).
  static void PullToward(const StackedItem& entry, core::Vec3 position, core::Quat rotation);

  std::vector<StackedItem> _items;
  core::Ref<DeployEffectBase> _deployEffect;

 private:
  int _taken = 0;
  int _deployed = 0;
  int _mostCarried = 0;
};

}  // namespace StackCore
