#pragma once

#include "cutting/CutterObject.h"
#include "cutting/CutterTarget.h"

namespace MeshCutter {

/// The snapshot of `target` for a cut, taken on the main thread (the worker
/// then needs no engine object):
/// - a mesh object with a mesh filter: its own mesh instance (made on first
///   use), no bind poses, NeedsScaleAdjust() true;
/// - else one with a skinned mesh renderer: its current pose baked in its
///   local space scaled by its lossy scale, carrying the shared mesh's skin
///   weights; one bind pose per bone, bone world-to-local x mesh object
///   local-to-world x inverse lossy scale, so the baked pose is the pieces'
///   rest pose with the bones as they stand now (an empty bone slot gets the
///   identity); NeedsScaleAdjust() false.
/// Name() is the mesh object's name. Throws core::MissingReferenceError when
/// the target has no mesh object, std::invalid_argument when that object has
/// neither component, and what BakeMesh throws for an inconsistent skinned
/// mesh. Cost: one copy of the mesh arrays (plus one bake when skinned).
CutterObject TakeSnapshot(const CutterTarget& target);

}  // namespace MeshCutter
