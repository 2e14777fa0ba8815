/*
 * Checks how a camera maps between world, viewport, screen and rays, how the main camera is
 * picked, and how a fitted aspect widens the view. Expected values come from plain geometry: at
 * depth d half the visible height is d times the tangent of half the field of view, and the width
 * follows from the aspect. The pixel numbers rely on the 1080 by 1920 screen that the first test
 * asserts.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/engine/Engine.h"
#include "core/math/Mathf.h"
#include "core/render/Camera.h"
#include "core/ui/Screen.h"
#include "tests/core/render/RenderTestUtil.h"
#include "tests/support/TestWorld.h"

using namespace core;
using render_test::ExpectNear;
using testing_support::TestWorld;

namespace {

// Takes the part along the ray out of the offset; the length left is the perpendicular distance.
// This needs a unit direction, and it measures against the whole line, so a point behind the
// origin can also give 0.
float DistanceToRay(const Ray& ray, Vec3 p) {
  const Vec3 d = p - ray.origin;
  return (d - ray.direction * Vec3::Dot(d, ray.direction)).Magnitude();
}

}  // namespace

TEST(Camera, PerspectiveScreenPointsHaveBottomLeftOrigin) {
  TestWorld world;
  Camera& cam = CreateObject("Main Camera").AddComponent<Camera>();
  cam.transform().SetPosition({0, 0, -10});
  ASSERT_EQ(cam.pixelWidth(), 1080);
  ASSERT_EQ(cam.pixelHeight(), 1920);
  EXPECT_FLOAT_EQ(cam.aspect(), 1080.0f / 1920.0f);

  ExpectNear(cam.WorldToScreenPoint({0, 0, 0}), {540, 960, 10}, 1e-3f);
  // About 5.774; times the aspect 0.5625 that is about 3.248 sideways, the half extents that must
  // land on the screen's edges.
  const float halfH = 10 * std::tan(30 * Mathf::Deg2Rad);  // fov 60 at depth 10
  ExpectNear(cam.WorldToScreenPoint({0, halfH, 0}), {540, 1920, 10}, 1e-2f);
  ExpectNear(cam.WorldToScreenPoint({halfH * cam.aspect(), 0, 0}), {1080, 960, 10}, 1e-2f);
  ExpectNear(cam.WorldToScreenPoint({-halfH * cam.aspect(), -halfH, 0}), {0, 0, 10}, 1e-2f);

  cam.SetFieldOfView(90);
  ExpectNear(cam.WorldToScreenPoint({0, 10, 0}), {540, 1920, 10}, 1e-2f);
}

TEST(Camera, ScreenWorldRoundTripAndRaysThroughPoints) {
  TestWorld world;
  Camera& cam = CreateObject("Cam").AddComponent<Camera>();
  cam.transform().SetPosition({3, 5, -8});
  cam.transform().SetRotation(Quat::Euler(20, -15, 5));
  for (bool ortho : {false, true}) {
    SCOPED_TRACE(ortho ? "orthographic" : "perspective");
    cam.SetOrthographic(ortho);
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{1.5f, 4, 2}, Vec3{2, 2, 6}}) {
      const Vec3 s = cam.WorldToScreenPoint(p);
      ExpectNear(cam.ScreenToWorldPoint(s), p, 1e-3f);
      const Ray ray = cam.ScreenPointToRay(s);
      EXPECT_LT(DistanceToRay(ray, p), 1e-3f);
      // DistanceToRay alone would accept a point behind the ray's origin.
      EXPECT_GT(Vec3::Dot(p - ray.origin, ray.direction), 0.0f);
      // Rays start on the near plane, not at the camera's position.
      EXPECT_NEAR(Vec3::Dot(ray.origin - cam.transform().Position(), cam.transform().Forward()), cam.nearClipPlane(),
                  1e-4f);
      // The matrices agree with the point functions.
      const Mat4 clip = cam.projectionMatrix() * cam.worldToCameraMatrix();
      const Vec3 ndc = clip.MultiplyPoint(p);
      EXPECT_NEAR((ndc.x + 1) * 0.5f * 1080, s.x, 1e-2f);
      EXPECT_NEAR((ndc.y + 1) * 0.5f * 1920, s.y, 1e-2f);
    }
  }
}

TEST(Camera, OrthographicViewIsIndependentOfDepth) {
  TestWorld world;
  Camera& cam = CreateObject("Cam").AddComponent<Camera>();
  cam.SetOrthographic(true);
  cam.SetOrthographicSize(5);
  // Replaces the screen's 0.5625, so the half-width is 5 * 0.5 = 2.5, while pixel coordinates
  // still run to 1080 by 1920.
  cam.SetAspect(0.5f);
  // Half-height 5, half-width 2.5 around the camera's axis.
  ExpectNear(cam.WorldToViewportPoint({2.5f, 5, 3}), {1, 1, 3});
  ExpectNear(cam.WorldToViewportPoint({2.5f, 5, 300}), {1, 1, 300});
  const Ray a = cam.ScreenPointToRay({0, 0, 0});
  const Ray b = cam.ScreenPointToRay({1080, 1920, 0});
  ExpectNear(a.direction, Vec3::Forward());
  ExpectNear(b.direction, Vec3::Forward());
  ExpectNear(a.origin, {-2.5f, -5, cam.nearClipPlane()});
  cam.ResetAspect();
  EXPECT_FLOAT_EQ(cam.aspect(), 0.5625f);
}

TEST(Camera, MainPrefersTheTagThenTheNameAndSkipsDisabled) {
  TestWorld world;
  EXPECT_EQ(Camera::main(), nullptr);
  Camera& named = CreateObject("Main Camera").AddComponent<Camera>();
  CreateObject("Other").AddComponent<Camera>();
  EXPECT_EQ(Camera::main(), &named);
  SceneObject& tagged = CreateObject("Tagged");
  tagged.SetTag("MainCamera");
  Camera& t = tagged.AddComponent<Camera>();
  EXPECT_EQ(Camera::main(), &t);
  t.SetEnabled(false);
  EXPECT_EQ(Camera::main(), &named);
  // The camera on "Other" is still enabled but has neither the tag nor the name, so main() gives
  // null instead of falling back to it.
  named.sceneObject().SetActive(false);
  EXPECT_EQ(Camera::main(), nullptr);
}

// A camera framed for a 9:16 screen keeps that width on narrower screens (the
// vertical view widens) and its field of view on wider ones: a point at the
// edge of the 9:16 view stays at the same place across the view.
TEST(Camera, FitAspectKeepsTheFramedWidthOnNarrowerScreens) {
  TestWorld world;
  Camera& cam = CreateObject("Main Camera").AddComponent<Camera>();
  cam.transform().SetPosition({0, 0, -10});
  const float fit = 1080.0f / 1920.0f;
  cam.SetFitAspect(fit);
  const float halfW = 10 * std::tan(30 * Mathf::Deg2Rad) * fit;  // half the framed width at depth 10
  const struct {
    int width, height;
  } screens[] = {{1080, 1920}, {540, 960}, {1080, 2400}, {100, 1000}, {1, 8192}, {1920, 1080}};
  for (const auto& s : screens) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    Screen::SetResolution(s.width, s.height);
    const Vec3 edge = cam.WorldToViewportPoint({halfW, 0, 0});
    const float aspect = static_cast<float>(s.width) / static_cast<float>(s.height);
    // 1080/1920 and 540/960 are both exactly 0.5625 and belong here. At 1080x2400 the aspect is
    // 0.45, so the tangent of half the view grows to 0.5774 * 0.5625 / 0.45 = 0.7217, a view of
    // about 71.6 degrees.
    if (aspect <= fit) {
      EXPECT_NEAR(edge.x, 1.0f, 1e-3f);  // the framed width fills the screen
      EXPECT_GE(cam.viewFieldOfView(), cam.fieldOfView() - 1e-3f);
    } else {
      EXPECT_LT(edge.x, 1.0f);  // wider: more than the framed width shows
      EXPECT_FLOAT_EQ(cam.viewFieldOfView(), 60.0f);
    }
    // Rays and points keep agreeing whatever the widening.
    const Ray ray = cam.ViewportPointToRay({0.75f, 0.5f, 0});
    EXPECT_LT(DistanceToRay(ray, cam.ViewportToWorldPoint({0.75f, 0.5f, 10})), 1e-3f);
  }
  // Without a fit even a 1:10 screen keeps the plain 60 degrees.
  cam.SetFitAspect(std::nullopt);
  Screen::SetResolution(100, 1000);
  EXPECT_FLOAT_EQ(cam.viewFieldOfView(), 60.0f);
}
