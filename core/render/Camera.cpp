/*
 * Maps points between world, viewport and screen space, builds the view and projection matrices,
 * and finds the main camera. Screen conversions go through viewport space, where the perspective
 * or orthographic extents are applied. The matrices and extents are computed afresh on each call
 * from the transform, the settings and the screen size. The projection matrix and both
 * world/viewport conversions share the same aspect and widened field of view, so a change to one
 * must be made in all.
 */
#include "core/render/Camera.h"

#include <cmath>

#include "core/engine/ComponentList.h"
#include "core/engine/Engine.h"
#include "core/math/Mathf.h"
#include "core/ui/Screen.h"

namespace core {

// The view fills the whole screen.
int Camera::pixelWidth() const { return Screen::Width(); }
int Camera::pixelHeight() const { return Screen::Height(); }

float Camera::aspect() const {
  if (aspect_) return *aspect_;
  // Casting first avoids integer division, which would turn 1080 / 1920 into 0.
  return static_cast<float>(pixelWidth()) / static_cast<float>(pixelHeight());
}

float Camera::viewFieldOfView() const {
  const float a = aspect();
  if (!fitAspect_ || !(*fitAspect_ > 0.0f) || !(a > 0.0f) || a >= *fitAspect_) return fieldOfView_;
  // Half the width is tanHalf times the aspect, so scaling by fit / a keeps the width constant.
  // With 60 degrees, fit 1.5 and aspect 0.75, the tangent doubles from 0.577 to 1.155, giving
  // about 98 degrees.
  const float tanHalf = std::tan(fieldOfView_ * Mathf::Deg2Rad * 0.5f) * (*fitAspect_ / a);
  return 2.0f * std::atan(tanHalf) * Mathf::Rad2Deg;
}

Mat4 Camera::worldToCameraMatrix() const {
  const Transform& t = transform();
  // Unit scale keeps the object's own scale out of the view. The z flip turns forward +z into -z,
  // so a point 5 ahead gets z = -5.
  return Mat4::Scale({1, 1, -1}) * Mat4::TRS(t.Position(), t.Rotation(), Vec3::One()).Inverse();
}

Mat4 Camera::projectionMatrix() const {
  const float a = aspect();
  if (orthographic_)
    return Mat4::Ortho(-orthographicSize_ * a, orthographicSize_ * a, -orthographicSize_, orthographicSize_, near_,
                       far_);
  return Mat4::Perspective(viewFieldOfView(), a, near_, far_);
}

Vec3 Camera::WorldToViewportPoint(Vec3 world) const {
  const Vec3 v = worldToCameraMatrix().MultiplyPoint3x4(world);
  const float depth = -v.z;
  const float a = aspect();
  float halfH, halfW;
  if (orthographic_) {
    halfH = orthographicSize_;
  } else {
    // Half extents of the view at this depth (negative behind the camera, as
    // a projective divide would give).
    halfH = depth * std::tan(viewFieldOfView() * Mathf::Deg2Rad * 0.5f);
  }
  halfW = halfH * a;
  // A perspective point level with the camera has no extent to divide by, so it maps to the
  // centre.
  if (halfH == 0.0f) return {0.5f, 0.5f, depth};
  return {0.5f + 0.5f * v.x / halfW, 0.5f + 0.5f * v.y / halfH, depth};
}

Vec3 Camera::ViewportToWorldPoint(Vec3 viewport) const {
  const float depth = viewport.z;
  const float halfH = orthographic_ ? orthographicSize_ : depth * std::tan(viewFieldOfView() * Mathf::Deg2Rad * 0.5f);
  const float halfW = halfH * aspect();
  // Maps 0..1 to -1..1, so x = 0.75 lands halfway to the right edge. Depth stays positive because
  // this is the object's space, not the flipped camera space.
  const Vec3 local{(viewport.x * 2.0f - 1.0f) * halfW, (viewport.y * 2.0f - 1.0f) * halfH, depth};
  const Transform& t = transform();
  return t.Position() + t.Rotation() * local;
}

Vec3 Camera::ScreenToViewportPoint(Vec3 screen) const {
  return {screen.x / static_cast<float>(pixelWidth()), screen.y / static_cast<float>(pixelHeight()), screen.z};
}

Vec3 Camera::ViewportToScreenPoint(Vec3 viewport) const {
  return {viewport.x * static_cast<float>(pixelWidth()), viewport.y * static_cast<float>(pixelHeight()), viewport.z};
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }

Vec3 Camera::ScreenToWorldPoint(Vec3 screen) const { return ViewportToWorldPoint(ScreenToViewportPoint(screen)); }

Ray Camera::ViewportPointToRay(Vec3 viewport) const {
  const Vec3 origin = ViewportToWorldPoint({viewport.x, viewport.y, near_});
  if (orthographic_) return Ray(origin, transform().Forward());
  // The same viewport point one unit deeper gives the direction, which works even with a near
  // distance of 0.
  return Ray(origin, ViewportToWorldPoint({viewport.x, viewport.y, near_ + 1.0f}) - origin);
}

Ray Camera::ScreenPointToRay(Vec3 screen) const { return ViewportPointToRay(ScreenToViewportPoint(screen)); }

Camera* Camera::main() {
  // Asked for every frame (the renderer, rays from the pointer): the list is kept.
  static ComponentList<Camera> list;
  const std::vector<Camera*>& cameras = list.Active();
  // Tags are checked across the whole list first, so a tagged camera wins over an earlier one that
  // matches by name.
  for (Camera* c : cameras)
    if (c->sceneObject().CompareTag("MainCamera")) return c;
  for (Camera* c : cameras)
    if (c->sceneObject().Name() == "Main Camera") return c;
  return nullptr;
}

}  // namespace core
