#pragma once

#include <memory>

#include "core/engine/Object.h"
#include "core/engine/SceneObject.h"
#include "core/render/Material.h"

namespace MeshCutter::Demo {

/// The four settings of a new slicing sequence.
struct SlicerCutSequenceArgs {
  /// Seconds from the start of the sequence to the start of its final fade.
  float LifeTime = 0.0f;
  /// Drift speed each cut adds to its pieces, units per second.
  float Speed = 0.0f;
  /// What every piece wears for the fade (its shader reads "_Destruction").
  std::shared_ptr<core::Material> OverrideMaterial;
  /// Effect placed at every cut (a template, copied).
  core::Ref<core::SceneObject> EffectPrefab;
};

}  // namespace MeshCutter::Demo
