#pragma once

#include <memory>
#include <vector>

#include "core/anim/AnimationClip.h"
#include "core/mesh/ModelFile.h"

namespace core {

/// One clip per model animation (same name and length), each track a
/// transform curve whose path is the node's path below the object that
/// InstantiateModel makes for the model (the clip plays on an Animation
/// there). Step tracks stay step; the others play linearly. Tracks on nodes
/// out of range, or with keys that do not match their times, are skipped.
/// Clips loop when `loop` is set, else play once.
std::vector<std::shared_ptr<AnimationClip>> ModelAnimationClips(const ModelFile& model, bool loop = true);

}  // namespace core
