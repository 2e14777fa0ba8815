#pragma once

#include <string>

#include "core/engine/Component.h"

/// An authoring tool for writing the meshes of the mesh colliders below its
/// object to asset files. While the game runs it has no effect: Update reads
/// the secondary pointer button and ignores it, and the two save operations
/// do nothing (nothing is ever written to disk).
class SaveChildMeshColliders : public core::Behaviour {
 public:
  std::string assetPath = "Assets/SavedMeshes/";  // folder of the authoring tool; unused at run time

  void Update() override;
  void Save() {}
  void SaveMeshCollidersInChildren() {}
};
