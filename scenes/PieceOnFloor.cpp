#include "scenes/PieceOnFloor.h"

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/physics/Rigidbody.h"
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

}  // namespace scenes
