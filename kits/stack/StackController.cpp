/*
 * Adds a chain of nodes to the shared pick-up and deploy handling. A successful pick-up destroys
 * the old chain and builds a new one; FixedUpdate then pulls item i toward node i.
 */
#include "kits/stack/StackController.h"

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"

namespace StackCore {

// The chain handle is left out, so a copy starts without a chain and does not drive items by the
// original's.
StackController::StackController(const StackController& other)
    : StackControllerBase(other),
      _itemHeight(other._itemHeight),
      _simulatorAmount(other._simulatorAmount),
      _musclesRapidity(other._musclesRapidity) {}

bool StackController::OnDetect(StackItem& item) {
  if (!StackControllerBase::OnDetect(item)) return false;
  if (Inventory::SwayBoneView* old = _bone.TryGet()) {
    // The first node takes the rest of the chain with it.
    if (!old->Bones.empty())
      if (core::Transform* first = old->Bones.front().TryGet()) core::Destroy(first->sceneObject());
    core::Destroy(old->sceneObject());
  }
  core::SceneObject& bone = core::CreateObject("Bone");
  bone.transform().SetParent(&transform(), /*keepWorld=*/true);
  auto& view = bone.AddComponent<Inventory::SwayBoneView>();
  _bone = view;
  // The base call has already stored the item, so ItemCount() includes it and the new chain gets a
  // node for it.
  view.Initialize(*_root, ItemCount(), _itemHeight, _simulatorAmount, _musclesRapidity);
  return true;
}

void StackController::FixedUpdate() {
  Inventory::SwayBoneView* bone = _bone.TryGet();
  if (!bone) return;
  AgeItems(core::Time::DeltaTime());
  const size_t nodes = bone->Bones.size();
  // After a deploy there are fewer items than nodes, and the surplus nodes at the end go unused.
  for (size_t i = 0; i < _items.size() && i < nodes; ++i)
    if (const core::Transform* node = bone->Bones[i].TryGet())
      PullToward(_items[i], node->Position(), node->Rotation());
}

}  // namespace StackCore
