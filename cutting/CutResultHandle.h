#pragma once

#include <vector>

namespace core {
class SceneObject;
}

namespace MeshCutter {

class CutterTarget;

/// A result piece of a cut, as the callbacks receive it. A plain pointer until
/// the engine's object handles exist; the worker never dereferences it.
using CutResultHandle = core::SceneObject*;
/// The pieces of one cut: [0] left (the side the plane normal points to),
/// [1] right; empty for a failed cut.
using CutResultObjects = std::vector<CutResultHandle>;
/// What a request cuts; carried through the worker untouched.
using CutterTargetHandle = CutterTarget*;

}  // namespace MeshCutter
