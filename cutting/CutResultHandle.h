#pragma once

#include <vector>

#include "core/engine/Object.h"

namespace core {
class SceneObject;
}

namespace MeshCutter {

class CutterTarget;

/// A result piece of a cut, as the callbacks receive it: a handle that stops
/// resolving once the piece is destroyed. The worker never dereferences it.
using CutResultHandle = core::Ref<core::SceneObject>;
/// The pieces of one cut: [0] left (the side the plane normal points to),
/// [1] right; empty for a failed cut.
using CutResultObjects = std::vector<CutResultHandle>;
/// What a request cuts; carried through the worker untouched and checked on
/// the main thread before the pieces are built.
using CutterTargetHandle = core::Ref<CutterTarget>;

}  // namespace MeshCutter
