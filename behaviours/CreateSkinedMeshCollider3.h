#pragma once

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/physics/MeshCollider.h"
#include "core/render/SkinnedMeshRenderer.h"

/// Keeps the mesh collider on its object in step with the skinned body on the
/// same object by baking the body's current pose into a new mesh at a fixed
/// interval.
///
/// Each frame while `auto_` is set, `nextTime` counts down by the frame time;
/// when it drops below 0 it is reset to `interval` and one bake follows (so the
/// first bake is in the first frame, and interval 0 bakes every frame).
/// Clearing `auto_` stops the baking; the collider keeps its last shape.
///
/// A bake writes the pose in the object's local space unscaled
/// (SkinnedMeshRenderer::BakeMesh with useScale false), because the collider
/// applies the object's scale itself: the collider then covers exactly what
/// the renderer draws. The baked mesh is a fresh MeshData each time (the
/// collider drops the previous one); it keeps the baked UVs only with
/// `use_uv`. Both components must exist on the object before the first frame;
/// a bake without them throws core::MissingReferenceError. Cost: one skinning
/// pass over the body's vertices plus the collider's refit.
class CreateSkinedMeshCollider3 : public core::Behaviour {
 public:
  bool auto_ = false;     // bake periodically (named with a trailing underscore: `auto` is a C++ keyword)
  float interval = 0.0f;  // seconds between bakes
  bool use_uv = false;    // give the collider's mesh the baked UVs
  core::Ref<core::MeshCollider> meshCollider;                // found at Start
  core::Ref<core::SkinnedMeshRenderer> skinnedMeshRenderer;  // found at Start
  float nextTime = 0.0f;                                     // countdown to the next bake, seconds

  /// Finds the collider and the skinned renderer on this object; nextTime = 0.
  void Start() override;
  void Update() override;
  void OnCloned(const core::CloneMap& map) override { map.RemapAll(meshCollider, skinnedMeshRenderer); }
  /// One bake, whatever `auto_` says.
  void bakeMesh();
};
