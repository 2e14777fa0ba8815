#pragma once

#include <array>

#include "core/engine/SceneObject.h"
#include "slicing/CutTrigger.h"

namespace MeshCutter::Demo {

/// Keeps the first four result pieces under objectChara for later physics (`add()`).
class CutterTest2 : public CutTrigger {
 public:
  core::Ref<core::SceneObject> objectChara;
  std::array<core::Ref<core::SceneObject>, 4> objectBody{};
  int type = 0;

  void cut(int param);
  /// Each filled slot gets a convex collider, a body and a torque impulse.
  void add();
  void OnCloned(const core::CloneMap& map) override {
    CutTrigger::OnCloned(map);
    map.RemapAll(objectChara, objectBody);
  }

 protected:
  void OnCuttedHandler(const CutResultObjects& cuttedObjects) override;
};

}  // namespace MeshCutter::Demo
