#pragma once

#include <optional>

#include "core/engine/Component.h"
#include "core/math/Bounds.h"
#include "core/math/Mat4.h"
#include "core/math/Vec3.h"

namespace core {

/// A view into the scene from its object's pose, looking along the object's
/// forward (+z) axis with its up axis up. The view fills the screen.
///
/// Screen points are in pixels with the origin at the bottom-left corner, x to
/// the right and y upwards; their z is the distance in world units in front of
/// the camera (along its forward axis). Viewport points are the same with x
/// and y in [0, 1]. The camera's own scale does not affect the view.
class Camera : public Behaviour {
 public:
  Camera() = default;
  Camera(const Camera&) = default;

  /// Vertical field of view in degrees (perspective); default 60.
  float fieldOfView() const { return fieldOfView_; }
  void SetFieldOfView(float degrees) { fieldOfView_ = degrees; }
  /// Perspective: the narrowest screen shape (width / height) whose width the
  /// view keeps. On a narrower screen the vertical field of view widens beyond
  /// fieldOfView() until the view is as wide as on that shape, so what is in
  /// view there stays in view on any screen. Unset by default.
  std::optional<float> fitAspect() const { return fitAspect_; }
  void SetFitAspect(std::optional<float> aspect) { fitAspect_ = aspect; }
  /// The vertical field of view in degrees that the view uses: fieldOfView(),
  /// widened on screens narrower than fitAspect().
  float viewFieldOfView() const;
  bool orthographic() const { return orthographic_; }
  void SetOrthographic(bool value) { orthographic_ = value; }
  /// Half the view's height in world units (orthographic); default 5.
  float orthographicSize() const { return orthographicSize_; }
  void SetOrthographicSize(float size) { orthographicSize_ = size; }
  float nearClipPlane() const { return near_; }
  void SetNearClipPlane(float distance) { near_ = distance; }
  float farClipPlane() const { return far_; }
  void SetFarClipPlane(float distance) { far_ = distance; }

  /// Width / height: the screen's unless SetAspect fixed another value.
  float aspect() const;
  void SetAspect(float aspect) { aspect_ = aspect; }
  void ResetAspect() { aspect_.reset(); }
  /// Size of the view in pixels (the screen's).
  int pixelWidth() const;
  int pixelHeight() const;

  /// World to camera space: right-handed, the camera looking down -z.
  Mat4 worldToCameraMatrix() const;
  /// Camera space to clip space (-1..1 on every axis inside the view volume).
  Mat4 projectionMatrix() const;

  Vec3 WorldToScreenPoint(Vec3 world) const;
  /// Inverse of WorldToScreenPoint: z is the distance in front of the camera.
  Vec3 ScreenToWorldPoint(Vec3 screen) const;
  Vec3 WorldToViewportPoint(Vec3 world) const;
  Vec3 ViewportToWorldPoint(Vec3 viewport) const;
  Vec3 ScreenToViewportPoint(Vec3 screen) const;
  Vec3 ViewportToScreenPoint(Vec3 viewport) const;
  /// Ray from the near plane through the screen point (z ignored); for an
  /// orthographic camera it runs along the forward axis.
  Ray ScreenPointToRay(Vec3 screen) const;
  Ray ViewportPointToRay(Vec3 viewport) const;

  /// The first active and enabled camera on an object tagged "MainCamera",
  /// else the first on an object named "Main Camera", else null (creation order).
  static Camera* main();

 private:
  float fieldOfView_ = 60.0f;
  bool orthographic_ = false;
  float orthographicSize_ = 5.0f;
  float near_ = 0.3f;
  float far_ = 1000.0f;
  std::optional<float> aspect_;
  std::optional<float> fitAspect_;
};

}  // namespace core
