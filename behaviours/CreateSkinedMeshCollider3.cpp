/*
 * Start caches both components and zeroes the countdown; Update runs it down and calls bakeMesh on
 * expiry.
 */
#include "behaviours/CreateSkinedMeshCollider3.h"

#include <memory>

#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"

void CreateSkinedMeshCollider3::Start() {
  meshCollider = sceneObject().GetComponent<core::MeshCollider>();
  skinnedMeshRenderer = sceneObject().GetComponent<core::SkinnedMeshRenderer>();
  nextTime = 0.0f;
}

void CreateSkinedMeshCollider3::Update() {
  if (!auto_) return;
  nextTime -= core::Time::DeltaTime();
  if (nextTime < 0.0f) {
    // Assigned, not added, so the overshoot is dropped: interval 0.1 with 0.04 s frames bakes
    // every third frame, 0.12 s apart.
    nextTime = interval;
    bakeMesh();
  }
}

void CreateSkinedMeshCollider3::bakeMesh() {
  auto mesh = std::make_shared<core::MeshData>();
  skinnedMeshRenderer->BakeMesh(*mesh, false);
  if (!use_uv) mesh->uv.clear();
  meshCollider->SetSharedMesh(std::move(mesh));
}
