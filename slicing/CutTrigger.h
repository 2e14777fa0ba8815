#pragma once

#include <any>
#include <memory>
#include <string>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "cutting/Cutter.h"
#include "cutting/CutterTarget.h"

namespace MeshCutter::Demo {

/// What the three cut triggers share: the Cutter on their own object, the
/// target, the request whose plane runs through this object with normal -up,
/// the subscription to the cutter's OnCutted, and the gizmo strip of the plane.
class CutTrigger : public core::Behaviour {
 public:
  core::Ref<Cutter> _cutter;         // on this object, looked up before the first frame
  core::Ref<CutterTarget> _target;   // what is cut; scene setting

  void Start() override;
  void OnDestroy() override;
  /// In red: two short lines along +-right from the object's position and,
  /// from their ends, lines of length 3 along forward.
  void OnDrawGizmos() override;

 protected:
  /// Requests a cut of _target; the callback logs `callbackPrefix` + this
  /// object's name (the user data) whether or not the cut succeeded.
  void RequestCut(const std::string& callbackPrefix);
  /// Runs for every cut this cutter completes, whoever requested it.
  virtual void OnCuttedHandler(const CutResultObjects& cuttedObjects) = 0;

 private:
  int subscription_ = 0;
};

/// The match's cut trigger: `cut()` from the hit trigger; pushes the halves
/// apart, gives them convex colliders and bodies, takes them out of ray queries.
class CutterTest3 : public CutTrigger {
 public:
  void cut();

 protected:
  void OnCuttedHandler(const CutResultObjects& cuttedObjects) override;
};

/// Cuts when the key C goes down; the pieces get convex colliders and bodies.
class CutterTest : public CutTrigger {
 public:
  void cut();
  void Update() override;

 protected:
  void OnCuttedHandler(const CutResultObjects& cuttedObjects) override;
};

/// Keeps the first four result pieces under objectChara for later physics (`add()`).
class CutterTest2 : public CutTrigger {
 public:
  core::Ref<core::SceneObject> objectChara;
  std::array<core::Ref<core::SceneObject>, 4> objectBody{};
  int type = 0;

  void cut(int param);
  /// Each filled slot gets a convex collider, a body and a torque impulse.
  void add();

 protected:
  void OnCuttedHandler(const CutResultObjects& cuttedObjects) override;
};

}  // namespace MeshCutter::Demo
