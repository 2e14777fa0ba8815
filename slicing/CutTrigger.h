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
  core::Ref<Cutter> _cutter;        // on this object, looked up before the first frame
  core::Ref<CutterTarget> _target;  // what is cut; scene setting

  void Start() override;
  void OnDestroy() override;
  void OnCloned(const core::CloneMap& map) override { map.RemapAll(_cutter, _target); }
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

}  // namespace MeshCutter::Demo
