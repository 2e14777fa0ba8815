#pragma once

#include "slicing/CutTrigger.h"

namespace MeshCutter::Demo {

/// Cuts when the key C goes down; the pieces get convex colliders and bodies.
class CutterTest : public CutTrigger {
 public:
  void cut();
  void Update() override;

 protected:
  void OnCuttedHandler(const CutResultObjects& cuttedObjects) override;
};

}  // namespace MeshCutter::Demo
