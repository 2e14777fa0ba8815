/*
 * Computes a half-height that keeps the horizontal view from shrinking on narrow screens, applies
 * it to the camera and publishes the result in class-wide fields. Start reads the size back from
 * the camera after setting it, and derives the published width from that value, so both figures
 * describe the fitted camera.
 */
#include "match/FixAspectFor2DCamera.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>

#include "core/engine/SceneObject.h"
#include "core/log/Log.h"
#include "core/render/Camera.h"
#include "core/ui/Screen.h"

float FixAspectFor2DCamera::FittedHalfHeight(float aspect, float sceneHalfHeight) {
  // Visible half-width is half-height times aspect. Holding it at 5 x 0.5634 = 2.817 gives a
  // screen of aspect 0.5 a half-height of 2.817 / 0.5 = 5.634.
  if (aspect < kReferenceAspect) return kReferenceHalfHeight * kReferenceAspect / aspect;
  return sceneHalfHeight;
}

void FixAspectFor2DCamera::ResetClassSizes() {
  camera_orthographic_size = 5.0f;
  camera_orthographic_size_width = 2.8f;
}

void FixAspectFor2DCamera::Start() {
  core::Camera* camera = sceneObject().GetComponent<core::Camera>();
  if (!camera) throw std::runtime_error("FixAspectFor2DCamera needs a Camera on " + sceneObject().Name());
  const float aspect = static_cast<float>(core::Screen::Width()) / static_cast<float>(core::Screen::Height());
  camera->SetOrthographicSize(FittedHalfHeight(aspect, camera->orthographicSize()));
  camera_orthographic_size = camera->orthographicSize();
  core::Log::Info(fmt::format("### camera_orthographic_size...{}", camera_orthographic_size));
  camera_orthographic_size_width = aspect * camera_orthographic_size;
  core::Log::Info(fmt::format("### camera_orthographic_size_width...{}", camera_orthographic_size_width));
}
