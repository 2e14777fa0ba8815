/*
 * Start gathers the rig's bodies; LateUpdate polls them and recolours the renderer's first
 * material when their shared state changes.
 */
#include "scenes/FrozenLook.h"

#include <algorithm>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Material.h"

namespace scenes {

void FrozenLook::Start() {
  if (core::SceneObject* root = core::Find(rig))
    for (core::Rigidbody* body : root->GetComponentsInChildren<core::Rigidbody>()) bodies_.emplace_back(*body);
}

void FrozenLook::LateUpdate() {
  core::Renderer* target = renderer.TryGet();
  if (!target) return;
  // Dead refs must go first, since the check below dereferences each one.
  std::erase_if(bodies_, [](const core::Ref<core::Rigidbody>& b) { return !b; });
  // all_of is true for an empty list, so without the first test a rig with no bodies would count
  // as frozen.
  const bool frozen =
      !bodies_.empty() && std::all_of(bodies_.begin(), bodies_.end(), [](const auto& b) { return b->isKinematic(); });
  // Acting only on a change keeps original_ from being overwritten with the tinted colour.
  if (frozen == frozen_) return;
  frozen_ = frozen;
  const auto own = target->materials();  // this body's copies: the asset stays as it is
  if (own.empty() || !own[0]) return;
  if (frozen) {
    original_ = own[0]->color();
    own[0]->SetColor(core::Color::Lerp(original_, frost, 0.65f));
  } else {
    own[0]->SetColor(original_);
  }
}

}  // namespace scenes
