#pragma once

#include "slicing/CutTrigger.h"

namespace MeshCutter::Demo {

/// The match's cut trigger: `cut()` from the hit trigger; pushes the halves
/// apart, gives them convex colliders and bodies, takes them out of ray queries.
class CutterTest3 : public CutTrigger {
 public:
  void cut();

 protected:
  void OnCuttedHandler(const CutResultObjects& cuttedObjects) override;
};

}  // namespace MeshCutter::Demo
