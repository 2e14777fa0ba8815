/*
 * Holds the cut state of one object: a warm-up that runs down each frame, the drift its sequence
 * applies, and the notice that it was cut.
 */
#include "slicing/Slicer.h"

#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"

namespace MeshCutter::Demo {

Slicer::Slicer(const Slicer& other)
    : Behaviour(other),
      _root(other._root),
      _canCut(other._canCut),
      _warmupTime(other._warmupTime),
      _cutTarget(other._cutTarget) {}

core::Transform& Slicer::Root() const {
  if (core::Transform* root = _root.TryGet()) return *root;
  return transform();
}

void Slicer::Cutted() {
  _isCutted = true;
  // Done before the event, so handlers already find the body kinematic.
  if (core::Rigidbody* body = _rigidbody.TryGet()) body->SetIsKinematic(true);
  OnCutted.Raise();
}

void Slicer::Inherit(Slicer& child, core::Vec3 normal) const { child._velocity = _velocity + normal; }

void Slicer::MoveForCutting(float deltaTime) {
  core::Transform& t = transform();
  t.SetPosition(t.Position() + _velocity * deltaTime);
}

void Slicer::Start() {
  _rigidbody = sceneObject().GetComponent<core::Rigidbody>();
  if (CutterTarget* target = sceneObject().GetComponent<CutterTarget>()) _cutTarget = target;
}

void Slicer::Update() {
  // May end just below zero, which CanCut accepts: frames of 0.03 s open cutting on the fourth.
  if (_warmupTime > 0.0f) _warmupTime -= core::Time::DeltaTime();
}

void Slicer::OnCloned(const core::CloneMap& map) {
  // The copy constructor took both references over unchanged.
  _root = map.Remap(_root);
  _cutTarget = map.Remap(_cutTarget);
}

}  // namespace MeshCutter::Demo
