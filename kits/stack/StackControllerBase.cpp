/*
 * Connects the carrier's triggers to one list of carried items. Awake registers the callbacks:
 * both collectors lead to OnDetect, which appends to the list, and the deployer leads to OnDeploy,
 * which removes from the same end. Derived controllers call AgeItems and then PullToward in their
 * physics step, so a new item already moves on its first step.
 */
#include "kits/stack/StackControllerBase.h"

#include <algorithm>
#include <string>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/math/Quat.h"
#include "kits/stack/ItemCollector.h"
#include "kits/stack/ItemDeployer.h"
#include "kits/stack/StorageItemCollector.h"

namespace StackCore {

namespace {

template <typename T>
T& FindOnCarrier(const core::SceneObject& carrier, const char* what) {
  if (T* found = carrier.GetComponentInChildren<T>()) return *found;
  throw core::MissingReferenceError("stack carrier \"" + carrier.Name() + "\" has no " + what);
}

}  // namespace

// Only the settings are copied: the list, the totals and the effect handle start empty, so two
// controllers never drive or destroy the same items through a copy.
StackControllerBase::StackControllerBase(const StackControllerBase& other)
    : core::Behaviour(other), _root(other._root), _capacity(other._capacity), _deployInterval(other._deployInterval) {}

void StackControllerBase::Awake() {
  auto& itemCollector = FindOnCarrier<ItemCollector>(sceneObject(), "ItemCollector");
  auto& storageCollector = FindOnCarrier<StorageItemCollector>(sceneObject(), "StorageItemCollector");
  auto& deployer = FindOnCarrier<ItemDeployer>(sceneObject(), "ItemDeployer");
  // The triggers may outlive this component: the callbacks hold a handle, not a pointer.
  const core::Ref<StackControllerBase> self(this);
  // Both collectors share this callback, and the virtual call reaches a derived override such as
  // the one that rebuilds the chain.
  auto detect = [self](StackItem& item) {
    if (StackControllerBase* c = self.TryGet()) c->OnDetect(item);
  };
  itemCollector.SetOnDetectItem(detect);
  storageCollector.SetOnCollectItem(detect, [self] {
    const StackControllerBase* c = self.TryGet();
    return c && c->HasRoom();
  });
  // The interval is passed by value, so changing _deployInterval after Awake does not reach the
  // deployer.
  deployer.SetOnDeploy(
      [self] {
        if (StackControllerBase* c = self.TryGet()) c->OnDeploy();
      },
      _deployInterval);
  _deployEffect = sceneObject().GetComponentInChildren<DeployEffectBase>();
}

bool StackControllerBase::OnDetect(StackItem& item) {
  // A capacity of zero or less refuses every item.
  if (ItemCount() >= _capacity) return false;
  item.DisableCollision();
  _items.emplace_back(core::Ref<core::SceneObject>(item.sceneObject()), item.ItemHeight(), 0.0f);
  ++_taken;
  _mostCarried = std::max(_mostCarried, ItemCount());
  return true;
}

void StackControllerBase::OnDeploy() {
  if (_items.empty()) return;
  core::Ref<core::SceneObject> item = _items.back().Item;
  _items.pop_back();
  // An item already destroyed elsewhere still leaves the list, counts as deployed and plays the
  // effect.
  if (core::SceneObject* object = item.TryGet()) core::Destroy(*object);
  ++_deployed;
  if (DeployEffectBase* effect = _deployEffect.TryGet()) effect->OnDeploy();
}

void StackControllerBase::AgeItems(float step) {
  for (StackedItem& entry : _items) entry.ElapsedTime += step;
}

void StackControllerBase::PullToward(const StackedItem& entry, core::Vec3 position, core::Quat rotation) {
  core::SceneObject* object = entry.Item.TryGet();
  if (!object) return;  // destroyed by someone else: nothing to drive
  // The pull starts from the current pose, so steps compound: at 0.02 seconds a step, the first
  // covers 2% of the remaining gap and the fifth 10%. From an age of one second the item lands on
  // its target at every step.
  const float t = std::clamp(entry.ElapsedTime, 0.0f, 1.0f);
  core::Transform& transform = object->transform();
  const core::Vec3 from = transform.Position();
  transform.SetPositionAndRotation(from + (position - from) * t, core::Quat::Lerp(transform.Rotation(), rotation, t));
}

// The root is the only handle a copy takes over; Awake looks up the effect anew.
void StackControllerBase::OnCloned(const core::CloneMap& map) { _root = map.Remap(_root); }

}  // namespace StackCore
