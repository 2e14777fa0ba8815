/*
 * Adjusts how bodies fall and look during a match. One behaviour subscribes to the cutter on its
 * own object, lifts fresh pieces clear of the floor, then pulls them down on every physics step.
 * The other polls a rig's bodies each frame and recolours a material when their frozen state
 * flips.
 */
#include "scenes/MatchLooks.h"

#include <algorithm>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Material.h"
#include "core/render/MeshRenderer.h"
#include "cutting/Cutter.h"

namespace scenes {

void HalvesOnFloor::Start() {
  MeshCutter::Cutter* cutter = sceneObject().GetComponent<MeshCutter::Cutter>();
  if (!cutter) return;
  cutter_ = core::Ref<MeshCutter::Cutter>(*cutter);
  // Capturing a Ref instead of `this` makes a cut reported after this behaviour is destroyed a
  // no-op.
  core::Ref<HalvesOnFloor> self(this);
  subscription_ = cutter->OnCutted.Subscribe(
      [self](const MeshCutter::CutResultObjects& pieces, const std::shared_ptr<const MeshCutter::CutterPlane>&) {
        if (!self) return;
        std::vector<core::Ref<core::SceneObject>> objects;
        for (const auto& piece : pieces)
          if (core::SceneObject* o = piece.TryGet()) objects.emplace_back(*o);
        self.Get()->Settle(objects);
      });
}

void HalvesOnFloor::OnDestroy() {
  if (MeshCutter::Cutter* cutter = cutter_.TryGet(); cutter && subscription_)
    cutter->OnCutted.Unsubscribe(subscription_);
}

void HalvesOnFloor::Settle(const std::vector<core::Ref<core::SceneObject>>& pieces) {
  for (const core::Ref<core::SceneObject>& ref : pieces) {
    core::SceneObject& piece = *ref;
    const core::MeshRenderer* renderer = piece.GetComponent<core::MeshRenderer>();
    if (!renderer) continue;
    // The cut moves the lower piece down; a piece sunk into the floor would be
    // thrown out of it by the physics.
    const float below = floorTop - renderer->bounds().Min().y;
    if (below > 0.0f) {
      // Moving the parent carries the piece along: with floorTop 0 and a lowest point of -0.1, it
      // rises by 0.102.
      core::Transform& root = piece.transform().Parent() ? *piece.transform().Parent() : piece.transform();
      root.SetPosition(root.Position() + core::Vec3(0.0f, below + 0.002f, 0.0f));
    }
    pieces_.push_back(ref);
  }
}

void HalvesOnFloor::FixedUpdate() {
  // Destroyed pieces go first, since the loop below dereferences every entry.
  std::erase_if(pieces_, [](const core::Ref<core::SceneObject>& p) { return !p; });
  for (const core::Ref<core::SceneObject>& p : pieces_)
    if (core::Rigidbody* body = p->GetComponent<core::Rigidbody>(); body && !body->isKinematic())
      body->AddForce({0.0f, -gravity, 0.0f}, core::ForceMode::Acceleration);
}

void FrozenLook::LateUpdate() {
  core::Renderer* target = renderer.TryGet();
  core::SceneObject* root = core::Find(rig);
  if (!target || !root) return;
  const auto bodies = root->GetComponentsInChildren<core::Rigidbody>();
  // all_of holds for an empty range, so a rig without bodies needs the extra test to count as not
  // frozen.
  const bool frozen = !bodies.empty() && std::all_of(bodies.begin(), bodies.end(),
                                                     [](const core::Rigidbody* b) { return b->isKinematic(); });
  // Acting only on a change keeps original_ from being overwritten by the tinted colour.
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
