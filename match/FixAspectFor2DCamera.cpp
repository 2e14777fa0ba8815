#include "match/FixAspectFor2DCamera.h"

#include <fmt/format.h>

#include "core/log/Log.h"

float FixAspectFor2DCamera::FittedHalfHeight(float aspect, float sceneHalfHeight) {
  if (aspect < kReferenceAspect) return kReferenceHalfHeight * kReferenceAspect / aspect;
  return sceneHalfHeight;
}

void FixAspectFor2DCamera::ResetClassSizes() {
  camera_orthographic_size = 5.0f;
  camera_orthographic_size_width = 2.8f;
}

void FixAspectFor2DCamera::Start() {
  // TODO(camera, screen): fit the camera once core/render and core/ui land.
}
