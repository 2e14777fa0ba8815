/*
 * Checks how FixAspectFor2DCamera and SafeAreaAdjuster react to a simulated screen. A test sets
 * the resolution or safe area first, then creates the objects and steps the world, because the
 * fitting happens in that first frame. The camera component publishes its result in static members
 * shared by its instances, so tests that fit several times must reset those sizes as well as the
 * engine. The last tests compare rect anchors with the safe area as fractions of the screen.
 */
#include <gtest/gtest.h>

#include "core/engine/Engine.h"
#include "core/render/Camera.h"
#include "core/ui/Canvas.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Screen.h"
#include "match/FixAspectFor2DCamera.h"
#include "match/SafeAreaAdjuster.h"
#include "tests/match/MatchFixture.h"

using namespace core;
using match_test::MatchTest;

namespace {

class ScreenFitTest : public MatchTest {
 protected:
  // Builds an orthographic camera with the fitting component beside it. The size is set before the
  // world is stepped, so the fitting finds the scene's own value.
  static Camera& CreateCamera(const std::string& name, float sceneSize) {
    SceneObject& o = CreateObject(name);
    auto& camera = o.AddComponent<Camera>();
    camera.SetOrthographic(true);
    camera.SetOrthographicSize(sceneSize);
    o.AddComponent<FixAspectFor2DCamera>();
    return camera;
  }
};

}  // namespace

TEST_F(ScreenFitTest, NarrowScreensWidenTheCameraAndWiderOnesKeepIt) {
  struct Case {
    int width, height;
    float sceneSize;
    float halfHeight, halfWidth;
  };
  // The reference shape is 640/1136, about 0.56338. With a scene size of 5 that gives a half width
  // of 5 * 0.56338 = 2.8169. At aspect 0.45 the same width needs a half height of 2.8169 / 0.45 =
  // 6.2598. On a wider screen the height stays and the width follows, as in 5 * 0.75 = 3.75.
  const Case cases[] = {
      {1080, 2400, 5.0f, 6.2597811f, 2.8169015f},  // aspect 0.45
      {1080, 1920, 5.0f, 5.0078249f, 2.8169015f},  // 0.5625: just under the reference
      {768, 1024, 5.0f, 5.0f, 3.75f},              // wider: only the published width changes
      {768, 1024, 7.0f, 7.0f, 5.25f},              // and the scene's own size is kept
      {640, 1136, 4.0f, 4.0f, 2.2535212f},         // exactly the reference shape
  };
  for (const Case& c : cases) {
    // The reset keeps the previous case's camera from being fitted again, and the static sizes
    // would otherwise carry over into this case.
    Engine::Reset();
    FixAspectFor2DCamera::ResetClassSizes();
    Screen::SetResolution(c.width, c.height);
    Camera& camera = CreateCamera("UI Camera", c.sceneSize);
    world.Step();
    EXPECT_NEAR(camera.orthographicSize(), c.halfHeight, 1e-5f) << c.width << "x" << c.height;
    EXPECT_NEAR(FixAspectFor2DCamera::camera_orthographic_size, c.halfHeight, 1e-5f) << c.width << "x" << c.height;
    EXPECT_NEAR(FixAspectFor2DCamera::camera_orthographic_size_width, c.halfWidth, 1e-5f) << c.width << "x" << c.height;
  }
}

TEST_F(ScreenFitTest, LogsBothSizesInOrder) {
  Screen::SetResolution(768, 1024);
  CreateCamera("UI Camera", 5.0f);
  world.Step();
  // The exact texts also pin the number format: a whole size is written as 5, without decimals.
  EXPECT_EQ(world.LogTexts(), (std::vector<std::string>{"### camera_orthographic_size...5",
                                                        "### camera_orthographic_size_width...3.75"}));
}

TEST_F(ScreenFitTest, SizesAreClassWideAndTheLastFittingWins) {
  auto& first = CreateCamera("First", 5.0f).sceneObject().GetComponent<FixAspectFor2DCamera>()[0];
  EXPECT_FLOAT_EQ(first.getCameraorthographicSizeHeight(), 5.0f);  // before any fitting
  // The starting width of 2.8 differs from the 2.8169 a fitting to the reference shape would give,
  // so it shows that no fitting has run yet.
  EXPECT_FLOAT_EQ(first.getCameraorthographicSizeWidth(), 2.8f);
  Screen::SetResolution(768, 1024);
  CreateCamera("Second", 8.0f);
  world.Step();
  // The getters are called on the first camera's component but return the second one's result: 8
  // high and 8 * 0.75 = 6 wide.
  EXPECT_FLOAT_EQ(first.getCameraorthographicSizeHeight(), 8.0f);
  EXPECT_FLOAT_EQ(first.getCameraorthographicSizeWidth(), 6.0f);
}

TEST_F(ScreenFitTest, MissingCameraIsReportedAndChangesNothing) {
  CreateObject("No Camera").AddComponent<FixAspectFor2DCamera>();
  world.Step();
  EXPECT_EQ(world.Errors().size(), 1u);
  // The class sizes still hold their starting values of 5 and 2.8, so the failed fitting published
  // nothing.
  EXPECT_FLOAT_EQ(FixAspectFor2DCamera::camera_orthographic_size, 5.0f);
  EXPECT_FLOAT_EQ(FixAspectFor2DCamera::camera_orthographic_size_width, 2.8f);
}

TEST_F(ScreenFitTest, SafeAreaAnchorsFollowTheSidesSwitchedOn) {
  struct Case {
    bool left, right, top, bottom;
    Vec2 anchorMin, anchorMax;
  };
  // Safe area x 40..1040 of 1080, y 100..2300 of 2400.
  const Case cases[] = {
      {false, false, false, false, {0, 0}, {1, 1}},
      {true, true, true, true, {40.0f / 1080, 100.0f / 2400}, {1040.0f / 1080, 2300.0f / 2400}},
      {true, false, false, false, {40.0f / 1080, 0}, {1, 1}},
      {false, true, false, false, {0, 0}, {1040.0f / 1080, 1}},
      {false, false, true, false, {0, 0}, {1, 2300.0f / 2400}},
      {false, false, false, true, {0, 100.0f / 2400}, {1, 1}},
  };
  for (const Case& c : cases) {
    Engine::Reset();
    Screen::SetResolution(1080, 2400);
    // Given as x, y, width and height, so the far edges are 40 + 1000 = 1040 and 100 + 2200 =
    // 2300.
    Screen::SetSafeArea({40, 100, 1000, 2200});
    SceneObject& canvas = CreateObject("Canvas");
    canvas.AddComponent<Canvas>();
    SceneObject& view = CreateObject("ViewArea", &canvas.transform());
    auto& rect = view.AddComponent<RectTransform>();
    rect.Set({0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0});  // not where the fitting puts it
    auto& adjuster = view.AddComponent<SafeAreaAdjuster>();
    adjuster.left = c.left;
    adjuster.right = c.right;
    adjuster.top = c.top;
    adjuster.bottom = c.bottom;
    world.Step();
    const std::string label =
        std::string(c.left ? "L" : "-") + (c.right ? "R" : "-") + (c.top ? "T" : "-") + (c.bottom ? "B" : "-");
    // A side that is switched off keeps its anchor at the full screen edge, 0 or 1, while a side
    // switched on takes the safe edge divided by the screen size, such as 40 / 1080 for the left.
    EXPECT_TRUE(ApproxEqual(rect.AnchorMin(), c.anchorMin)) << label;
    EXPECT_TRUE(ApproxEqual(rect.AnchorMax(), c.anchorMax)) << label;
    if (c.left && c.right && c.top && c.bottom) {
      const Rect onScreen = rect.ScreenRect();
      EXPECT_NEAR(onScreen.x, 40.0f, 1e-3f);
      EXPECT_NEAR(onScreen.YMax(), 2300.0f, 1e-3f);
      // Fitted once: a later change of the safe area is not followed.
      Screen::SetSafeArea({0, 0, 1080, 2400});
      world.Step();
      EXPECT_TRUE(ApproxEqual(rect.AnchorMin(), c.anchorMin));
    }
  }
}

TEST_F(ScreenFitTest, SafeAreaWithoutRectIsReported) {
  // One side is switched on so that there is something to fit, but the object has no RectTransform
  // to apply it to.
  CreateObject("Plain").AddComponent<SafeAreaAdjuster>().left = true;
  world.Step();
  EXPECT_EQ(world.Errors().size(), 1u);
}
