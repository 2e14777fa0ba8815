#include "scenes/MatchLooks.h"

#include <algorithm>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Material.h"
#include "core/render/MeshRenderer.h"

namespace scenes {

// On every activation: the cut trigger switches the piece off and on to give it its collider.
void PieceOnFloor::OnEnable() { StartJob(LiftOutOfTheFloor()); }

core::Job PieceOnFloor::LiftOutOfTheFloor() {
  co_await core::EndOfFrame{};  // the cut trigger has moved the piece by now
  const core::MeshRenderer* renderer = sceneObject().GetComponent<core::MeshRenderer>();
  if (!renderer) co_return;
  // The cut moves the lower piece down; a piece sunk into the floor would be
  // thrown out of it by the physics.
  const float below = floorTop - renderer->bounds().Min().y;
  if (below > 0.0f) {
    core::Transform& root = transform().Parent() ? *transform().Parent() : transform();
    root.SetPosition(root.Position() + core::Vec3(0.0f, below + 0.002f, 0.0f));
  }
}

void PieceOnFloor::FixedUpdate() {
  if (core::Rigidbody* body = sceneObject().GetComponent<core::Rigidbody>(); body && !body->isKinematic())
    body->AddForce({0.0f, -gravity, 0.0f}, core::ForceMode::Acceleration);
}

void FrozenLook::Start() {
  if (core::SceneObject* root = core::Find(rig))
    for (core::Rigidbody* body : root->GetComponentsInChildren<core::Rigidbody>()) bodies_.emplace_back(*body);
}

void FrozenLook::LateUpdate() {
  core::Renderer* target = renderer.TryGet();
  if (!target) return;
  std::erase_if(bodies_, [](const core::Ref<core::Rigidbody>& b) { return !b; });
  const bool frozen =
      !bodies_.empty() && std::all_of(bodies_.begin(), bodies_.end(), [](const auto& b) { return b->isKinematic(); });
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
