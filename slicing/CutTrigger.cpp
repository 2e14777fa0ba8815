/*
 * Splits a target on request and decides what becomes of the halves. A cut() call goes through
 * RequestCut, whose own callback only logs; the pieces arrive separately, through the subscription
 * made in Start, at the variant's OnCuttedHandler. CutterTest and CutterTest3 move the halves
 * apart and give them physics at once, while CutterTest2 stores them until add() is called. Start
 * has to run before a cut, because it finds the Cutter and subscribes.
 */
#include "slicing/CutTrigger.h"

#include <stdexcept>

#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/input/Input.h"
#include "core/log/Log.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Gizmos.h"
#include "slicing/CutterTest.h"
#include "slicing/CutterTest2.h"
#include "slicing/CutterTest3.h"

namespace MeshCutter::Demo {

namespace {

// A convex collider and a body, as the pieces of a cut need to fall.
core::Rigidbody& GivePhysics(core::SceneObject& piece) {
  // Set up while inactive, so the physics builds the piece's shape once, as a
  // convex hull, when it is switched back on (not a triangle tree first).
  const bool active = piece.ActiveSelf();
  piece.SetActive(false);
  piece.AddComponent<core::MeshCollider>().SetConvex(true);  // takes the piece's mesh
  core::Rigidbody& body = piece.AddComponent<core::Rigidbody>();
  // Restores the earlier state and does not simply switch the piece on: one that CutterTest2 has
  // hidden gets its components in add() but stays hidden.
  piece.SetActive(active);
  return body;
}

// The piece must have a parent, as it is the parent that moves. The step is taken in the frame of
// the parent's own parent, so under a scale of 2 a dy of 0.1 shifts the piece by 0.2 in the world.
void MoveParentLocalY(const CutResultHandle& piece, float dy) {
  core::Transform& parent = *piece->transform().Parent();
  const core::Vec3 p = parent.LocalPosition();
  parent.SetLocalPosition({p.x, p.y + dy, p.z});
}

// Same precondition as above, but dy is a world distance along world y, whatever the rotation or
// scale of the ancestors.
void MoveParentWorldY(const CutResultHandle& piece, float dy) {
  core::Transform& parent = *piece->transform().Parent();
  parent.SetPosition(parent.Position() + core::Vec3(0, dy, 0));
}

}  // namespace

void CutTrigger::Start() {
  _cutter = &sceneObject().RequireComponent<Cutter>();
  // The cutter's event may fire after this trigger is gone; the reference can be tested for that,
  // a captured this could not.
  core::Ref<CutTrigger> self(this);
  subscription_ =
      _cutter->OnCutted.Subscribe([self](const CutResultObjects& pieces, const std::shared_ptr<const CutterPlane>&) {
        if (self) self->OnCuttedHandler(pieces);
      });
}

void CutTrigger::OnDestroy() {
  // The cutter may be destroyed before this object, and a zero id means that Start never
  // subscribed.
  if (_cutter && subscription_) _cutter->OnCutted.Unsubscribe(subscription_);
}

void CutTrigger::RequestCut(const std::string& callbackPrefix) {
  core::Transform& t = transform();
  // The prefix is captured by value and the name is copied into the user data, because the answer
  // may come after this call has returned and the caller's string is gone.
  _cutter->Cut(
      _target, t.Position(), -t.Up(),
      [callbackPrefix](bool, const CutResultObjects&, std::shared_ptr<const CutterPlane>, const std::any& userdata) {
        const auto* name = std::any_cast<std::string>(&userdata);
        core::Log::Info(callbackPrefix + (name ? *name : std::string()));
      },
      std::any(sceneObject().Name()));
}

void CutTrigger::OnDrawGizmos() {
  core::Transform& t = transform();
  const core::Vec3 p = t.Position();
  // Right and forward are both perpendicular to up, so the strip lies in the cutting plane: 0.2
  // wide and 3 long, starting at this object.
  const core::Vec3 a = p + t.Right() * 0.1f;
  const core::Vec3 b = p - t.Right() * 0.1f;
  core::Gizmos::SetColor({1, 0, 0, 1});
  core::Gizmos::DrawLine(p, a);
  core::Gizmos::DrawLine(p, b);
  core::Gizmos::DrawLine(a, a + t.Forward() * 3.0f);
  core::Gizmos::DrawLine(b, b + t.Forward() * 3.0f);
}

// ---- CutterTest3 ----

void CutterTest3::cut() {
  core::Log::Info("Cut Start");
  RequestCut("### On cutted: ");
}

void CutterTest3::OnCuttedHandler(const CutResultObjects& cuttedObjects) {
  // Needs at least two pieces, and fetches both before anything is moved.
  const CutResultHandle& piece0 = cuttedObjects.at(0);
  const CutResultHandle& piece1 = cuttedObjects.at(1);
  // Piece 0 lies below the plane (the normal is -up), piece 1 above it.
  MoveParentLocalY(piece0, -0.1f);
  MoveParentLocalY(piece1, 0.1f);
  // Physics is added after the halves have been moved, so their shapes are first built at the
  // separated positions.
  core::Rigidbody& body0 = GivePhysics(*piece0);
  body0.SetInterpolation(core::RigidbodyInterpolation::Interpolate);
  core::Rigidbody& body1 = GivePhysics(*piece1);
  body1.SetInterpolation(core::RigidbodyInterpolation::Interpolate);
  const float dt = core::Time::DeltaTime();
  // Equal and opposite pushes along world x, scaled by the frame time: a frame of 0.02 s gives
  // impulses of +1 and -1.
  body0.AddForce({50.0f * dt, 0, 0}, core::ForceMode::Impulse);
  body1.AddForce({-50.0f * dt, 0, 0}, core::ForceMode::Impulse);
  piece0->SetLayer(core::kIgnoreRaycastLayer);
  piece1->SetLayer(core::kIgnoreRaycastLayer);
  core::Log::Info("### Cut End");
}

// ---- CutterTest ----

void CutterTest::cut() { RequestCut("On cutted: "); }

void CutterTest::Update() {
  if (core::Input::GetKeyDown(core::KeyCode::C)) {
    core::Log::Info("Cut Start");
    cut();
  }
}

void CutterTest::OnCuttedHandler(const CutResultObjects& cuttedObjects) {
  MoveParentWorldY(cuttedObjects.at(0), -0.1f);
  MoveParentWorldY(cuttedObjects.at(1), 0.1f);
  GivePhysics(*cuttedObjects.at(0));
  GivePhysics(*cuttedObjects.at(1));
}

// ---- CutterTest2 ----

void CutterTest2::cut(int param) {
  // Stored for the handler, which reads it when the result arrives; of several calls before that,
  // the last one decides.
  type = param;
  RequestCut("On cutted: ");
}

void CutterTest2::OnCuttedHandler(const CutResultObjects& cuttedObjects) {
  // Must come before the reparenting below. Afterwards the parent is objectChara, and the two
  // shifts would move the character and not the pieces.
  MoveParentWorldY(cuttedObjects.at(0), -0.1f);
  MoveParentWorldY(cuttedObjects.at(1), 0.1f);
  // The flag keeps the world pose, so the pieces stay where the shift has put them.
  cuttedObjects[0]->transform().SetParent(&objectChara->transform(), true);
  cuttedObjects[1]->transform().SetParent(&objectChara->transform(), true);
  // Type 1 hides the piece below the plane; it is still stored in its slot.
  if (type == 1) cuttedObjects[0]->SetActive(false);
  // Each slot on its own: fewer pieces than slots leave the rest as they were.
  for (size_t i = 0; i < objectBody.size(); ++i)
    if (i < cuttedObjects.size()) objectBody[i] = cuttedObjects[i];
}

void CutterTest2::add() {
  const float dt = core::Time::DeltaTime();
  for (const auto& slot : objectBody) {
    if (!slot) continue;  // an empty or destroyed slot is passed over
    // At a frame time of 0.02 s this is an impulse of 60 about each axis.
    GivePhysics(*slot).AddTorque({3000.0f * dt, 3000.0f * dt, 3000.0f * dt}, core::ForceMode::Impulse);
  }
}

}  // namespace MeshCutter::Demo
