#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/engine/Engine.h"
#include "core/ui/Button.h"
#include "core/ui/Canvas.h"
#include "core/ui/CanvasScaler.h"
#include "core/ui/EventSystem.h"
#include "core/ui/Image.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Screen.h"
#include "core/ui/Slider.h"
#include "core/ui/Text.h"
#include "tests/support/TestWorld.h"

using namespace core;
using testing_support::TestWorld;

namespace {

SceneObject& MakeCanvas(const std::string& name = "Canvas") {
  SceneObject& o = CreateObject(name);
  o.AddComponent<Canvas>();
  return o;
}

// A UI element with its rect given as offsets from its anchors.
RectTransform& MakeRect(SceneObject& parent, const std::string& name, Vec2 anchorMin, Vec2 anchorMax, Vec2 offMin,
                        Vec2 offMax, Vec2 pivot = {0.5f, 0.5f}) {
  // The new object becomes a child of the given one, so its anchors refer to the rect of the
  // nearest ancestor that has one, or else to the screen.
  SceneObject& o = CreateObject(name, &parent.transform());
  RectTransform& rt = o.AddComponent<RectTransform>();
  rt.Set(anchorMin, anchorMax, offMin, offMax, pivot);
  return rt;
}

// Builds one sample with its last field true. The click test passes false there for a mouse that
// only mirrors touch.
PointerSample At(Vec2 p, bool pressed, bool held, bool released, int id = 0) {
  return {id, p, pressed, held, released, true};
}

void Feed(std::initializer_list<PointerSample> samples) {
  // The samples of one call are handed over together as a single step; a gesture takes several
  // calls.
  std::vector<PointerSample> v(samples);
  EventSystem::ProcessPointers(v);
}

struct UiTest : ::testing::Test {
  TestWorld world;
};

}  // namespace

TEST_F(UiTest, RectTransformPlacesRectsFromAnchorsOffsetsAndPivot) {
  SceneObject& canvas = MakeCanvas();
  // A panel covering the upper half of the screen, inset by 10 pixels.
  RectTransform& panel = MakeRect(canvas, "Panel", {0, 0.5f}, {1, 1}, {10, 10}, {-10, -10});
  // The anchors cover y 960 to 1920 over the full width. Adding 10 to the lower corner and taking
  // 10 from the upper gives (10, 970) and (1070, 1910).
  EXPECT_EQ(panel.ScreenRect(), Rect::MinMaxRect(10, 970, 1070, 1910));

  // The anchored position places the pivot relative to the anchors, and the size delta is added to
  // the span between them. For the first case the panel's centre is (540, 1440), so 200 by 100
  // around it gives x 440 to 640 and y 1390 to 1490. In the stretched case the panel's width 1060
  // less 20 leaves 1040, from x 20 to 1060.
  struct Case {
    const char* what;
    Vec2 anchorMin, anchorMax, anchoredPosition, sizeDelta, pivot;
    Rect expected;  // inside the panel above (x 10..1070, y 970..1910)
  } cases[] = {
      {"centred fixed size",
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {0, 0},
       {200, 100},
       {0.5f, 0.5f},
       Rect::MinMaxRect(440, 1390, 640, 1490)},
      {"bottom-left corner, pivot at its corner",
       {0, 0},
       {0, 0},
       {5, 5},
       {100, 50},
       {0, 0},
       Rect::MinMaxRect(15, 975, 115, 1025)},
      {"top-right corner, pivot at its corner",
       {1, 1},
       {1, 1},
       {-5, -5},
       {100, 50},
       {1, 1},
       Rect::MinMaxRect(965, 1855, 1065, 1905)},
      {"stretched horizontally, fixed height",
       {0, 0.5f},
       {1, 0.5f},
       {0, 0},
       {-20, 40},
       {0.5f, 0.5f},
       Rect::MinMaxRect(20, 1420, 1060, 1460)},
      {"full stretch", {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f}, Rect::MinMaxRect(10, 970, 1070, 1910)},
  };
  for (const Case& c : cases) {
    SceneObject& o = CreateObject(c.what, &panel.sceneObject().transform());
    RectTransform& rt = o.AddComponent<RectTransform>();
    // Uses the separate setters, where MakeRect uses Set, so both ways of placing a rect are
    // covered.
    rt.SetAnchorMin(c.anchorMin);
    rt.SetAnchorMax(c.anchorMax);
    rt.SetPivot(c.pivot);
    rt.SetAnchoredPosition(c.anchoredPosition);
    rt.SetSizeDelta(c.sizeDelta);
    EXPECT_EQ(rt.ScreenRect(), c.expected) << c.what;
  }

  // A plain object between two rects passes its parent's rect through; the
  // rects follow the screen size.
  SceneObject& group = CreateObject("Group", &panel.sceneObject().transform());
  RectTransform& inGroup = MakeRect(group, "InGroup", {0, 0}, {1, 1}, {0, 0}, {0, 0});
  EXPECT_EQ(inGroup.ScreenRect(), panel.ScreenRect());
  Screen::SetResolution(1000, 2000);
  // Half of the new height is 1000, so the inset of 10 gives y 1010 to 1990 and x 10 to 990, with
  // no call on the panel itself.
  EXPECT_EQ(panel.ScreenRect(), Rect::MinMaxRect(10, 1010, 990, 1990));
}

TEST_F(UiTest, OffsetSettersKeepTheOtherCorner) {
  SceneObject& canvas = MakeCanvas();
  // The pivot is off centre and differs between the axes, so a setter that moved the opposite
  // corner through the pivot would show.
  RectTransform& rt = MakeRect(canvas, "R", {0.25f, 0.25f}, {0.75f, 0.5f}, {1, 2}, {3, 4}, {0.2f, 0.7f});
  EXPECT_EQ(rt.OffsetMin(), Vec2(1, 2));
  EXPECT_EQ(rt.OffsetMax(), Vec2(3, 4));
  const Rect before = rt.ScreenRect();
  rt.SetOffsetMin({-9, -8});
  EXPECT_TRUE(ApproxEqual(rt.OffsetMax(), Vec2(3, 4)));
  EXPECT_TRUE(ApproxEqual(rt.OffsetMin(), Vec2(-9, -8)));
  rt.SetOffsetMax({7, 6});
  EXPECT_TRUE(ApproxEqual(rt.OffsetMin(), Vec2(-9, -8)));
  const Rect after = rt.ScreenRect();
  // The lower offset went from (1, 2) to (-9, -8), which is 10 less on both axes. The upper one
  // went from (3, 4) to (7, 6), so those edges move by 4 and 2.
  EXPECT_FLOAT_EQ(after.XMin(), before.XMin() - 10);
  EXPECT_FLOAT_EQ(after.YMin(), before.YMin() - 10);
  EXPECT_FLOAT_EQ(after.XMax(), before.XMax() + 4);
  EXPECT_FLOAT_EQ(after.YMax(), before.YMax() + 2);
}

TEST_F(UiTest, ScreenDefaultsSafeAreaAndReset) {
  EXPECT_EQ(Screen::Width(), 1080);
  EXPECT_EQ(Screen::Height(), 1920);
  EXPECT_EQ(Screen::SafeArea(), Rect(0, 0, 1080, 1920));

  Screen::SetResolution(1080, 2400);
  EXPECT_EQ(Screen::SafeArea(), Rect(0, 0, 1080, 2400));  // a new size resets the safe area
  // 60 + 2220 = 2280, which leaves 120 of the 2400 at the top.
  const Rect notch(0, 60, 1080, 2220);                    // bars at the bottom (60) and a notch at the top (120)
  Screen::SetSafeArea(notch);
  EXPECT_EQ(Screen::SafeArea(), notch);

  // Anchors taken from the safe area (as a safe-area fitter computes them)
  // put a full-stretch rect exactly on the safe area.
  SceneObject& canvas = MakeCanvas();
  RectTransform& rt = MakeRect(canvas, "Safe", {0, 0}, {1, 1}, {0, 0}, {0, 0});
  const Rect s = Screen::SafeArea();
  // Anchors are fractions of the screen: 60 / 2400 = 0.025 for the lower edge and 2280 / 2400 =
  // 0.95 for the upper one.
  rt.SetAnchorMin({s.x / Screen::Width(), s.y / Screen::Height()});
  rt.SetAnchorMax({(s.x + s.width) / Screen::Width(), (s.y + s.height) / Screen::Height()});
  EXPECT_TRUE(ApproxEqual(rt.ScreenRect().Min(), notch.Min()));
  EXPECT_TRUE(ApproxEqual(rt.ScreenRect().Max(), notch.Max()));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The area must lie on the screen and have no negative size. The second case is one pixel too
  // wide, and the third ends at 2300 + 101 = 2401 on a screen 2400 high.
  for (Rect bad :
       {Rect(-1, 0, 10, 10), Rect(0, 0, 1081, 10), Rect(0, 2300, 10, 101), Rect(0, 0, -1, 10), Rect(nan, 0, 10, 10)})
    EXPECT_THROW(Screen::SetSafeArea(bad), std::invalid_argument);
  // A rejected area leaves the previous one in force.
  EXPECT_EQ(Screen::SafeArea(), notch);
  EXPECT_THROW(Screen::SetResolution(0, 100), std::invalid_argument);

  // Resetting the engine also restores the default resolution, and the safe area with it.
  Engine::Reset();
  EXPECT_EQ(Screen::Width(), 1080);
  EXPECT_EQ(Screen::Height(), 1920);
  EXPECT_EQ(Screen::SafeArea(), Rect(0, 0, 1080, 1920));
}

TEST_F(UiTest, SliderClampsRoundsAndNotifiesOncePerChange) {
  SceneObject& canvas = MakeCanvas();
  Slider& slider =
      MakeRect(canvas, "Slider", {0, 0}, {0, 0}, {100, 100}, {300, 140}).sceneObject().AddComponent<Slider>();
  std::vector<float> seen;
  slider.onValueChanged.AddListener([&](float v) { seen.push_back(v); });

  // No event is expected from widening the range, since the value stays where it is; the list
  // checked below starts with 5.
  slider.SetMaxValue(10);
  struct Case {
    float set, expected;
  } cases[] = {{5, 5},
               {-3, 0},
               {12, 10},
               {10, 10},
               {std::numeric_limits<float>::quiet_NaN(), 10},
               {std::numeric_limits<float>::infinity(), 10},
               {2.5f, 2.5f}};
  for (const Case& c : cases) {
    // The cases build on one another. The NaN and infinity cases both expect the 10 already
    // reached, so they add no event.
    slider.SetValue(c.set);
    EXPECT_EQ(slider.Value(), c.expected) << c.set;
  }
  // Seven sets give four events: the repeated 10, NaN and infinity change nothing.
  EXPECT_EQ(seen, (std::vector<float>{5, 0, 10, 2.5f}));  // no event when the value stays

  seen.clear();
  slider.SetWholeNumbers(true);  // 2.5 rounds away from zero
  EXPECT_EQ(slider.Value(), 3);
  slider.SetMinValue(4);  // the range moves up past the value: clamped, notified
  EXPECT_EQ(slider.Value(), 4);
  // The range becomes 20 to 20, so the value can only be 20. It moves there from 4 with a single
  // event.
  slider.SetMinValue(20);  // a minimum past the maximum carries the maximum along
  EXPECT_EQ(slider.MaxValue(), 20);
  EXPECT_EQ(slider.Value(), 20);
  // Setting without notice still clamps, so 0 becomes 20 and the list of events stays as it was.
  slider.SetValueWithoutNotify(0);
  EXPECT_EQ(slider.Value(), 20);
  EXPECT_EQ(seen, (std::vector<float>{3, 4, 20}));
  // With equal ends the normalized value is defined as 0, where a plain division would be 0 by 0.
  EXPECT_EQ(slider.NormalizedValue(), 0.0f);  // empty range

  // A pointer pressed on the slider drags its value across the rect.
  slider.SetMinValue(0);
  slider.SetMaxValue(100);
  slider.SetWholeNumbers(false);
  seen.clear();
  // The rect runs from x 100 to 300, so a press at 150 is a quarter of the way: 50 / 200 of the
  // range 0 to 100 is 25.
  Feed({At({150, 120}, true, true, false)});
  EXPECT_FLOAT_EQ(slider.Value(), 25);
  // The pointer is far off the rect in both directions. The drag goes on because it began on the
  // slider, and the value stops at the maximum.
  Feed({At({400, 500}, false, true, false)});  // beyond the right end, still held
  EXPECT_FLOAT_EQ(slider.Value(), 100);
  Feed({At({400, 500}, false, false, true)});
  Feed({At({50, 50}, false, false, false)});  // released: no longer follows
  EXPECT_FLOAT_EQ(slider.Value(), 100);
  EXPECT_EQ(seen, (std::vector<float>{25, 100}));
}

TEST_F(UiTest, PointerOverUiFollowsRaycastTargetsAndCanvasState) {
  SceneObject& canvas = MakeCanvas();
  // Centred on the screen, this covers x 440 to 640 and y 910 to 1010, the edges probed below.
  RectTransform& rt = MakeRect(canvas, "Button", {0.5f, 0.5f}, {0.5f, 0.5f}, {-100, -50}, {100, 50});
  Button& button = rt.sceneObject().AddComponent<Button>();
  RectTransform& label = MakeRect(canvas, "Label", {0, 0}, {0, 0}, {0, 0}, {200, 100});
  Text& text = label.sceneObject().AddComponent<Text>();
  text.SetText("label");

  // Moves an idle pointer to the point first, because the query answers for the last sample fed
  // under that id.
  auto over = [](Vec2 p, int id = 3) {
    Feed({At(p, false, false, false, id)});
    return EventSystem::IsPointerOverGameObject(id);
  };
  const Vec2 centre(540, 960);
  EXPECT_TRUE(over(centre));
  EXPECT_EQ(EventSystem::RaycastTop(centre), &rt.sceneObject());
  EXPECT_TRUE(over({440, 910}));   // min edges belong to the rect
  EXPECT_FALSE(over({640, 960}));  // max edges do not
  EXPECT_FALSE(over({540, 1100}));
  EXPECT_FALSE(EventSystem::IsPointerOverGameObject(7));  // a finger that is not there
  EXPECT_TRUE(over({50, 50}));                            // the text catches the pointer
  text.SetRaycastTarget(false);
  EXPECT_FALSE(over({50, 50}));
  text.SetRaycastTarget(true);
  text.SetEnabled(false);
  EXPECT_FALSE(over({50, 50}));

  // Interactable only governs clicking, while a disabled component no longer catches the pointer
  // at all.
  button.SetInteractable(false);  // still blocks the pointer
  EXPECT_TRUE(over(centre));
  button.SetEnabled(false);
  EXPECT_FALSE(over(centre));
  button.SetEnabled(true);

  // Three ways to hide the button are tried in turn: inactive canvas object, disabled canvas,
  // inactive button object. Each is undone before the next, so every failure is seen on its own.
  canvas.SetActive(false);
  EXPECT_FALSE(over(centre));
  canvas.SetActive(true);
  canvas.GetComponent<Canvas>()->SetEnabled(false);
  EXPECT_FALSE(over(centre));
  canvas.GetComponent<Canvas>()->SetEnabled(true);
  rt.sceneObject().SetActive(false);
  EXPECT_FALSE(over(centre));
  rt.sceneObject().SetActive(true);

  // A disabled nested canvas hides its subtree; an Image panel on a higher
  // canvas covers the button.
  SceneObject& nested = CreateObject("Nested", &canvas.transform());
  nested.AddComponent<Canvas>().SetEnabled(false);
  MakeRect(nested, "Hidden", {0, 0}, {1, 1}, {0, 0}, {0, 0}).sceneObject().AddComponent<Image>();
  // The hidden image spans the whole canvas and was added after the button, so it would win here
  // if its disabled canvas did not count.
  EXPECT_EQ(EventSystem::RaycastTop(centre), &rt.sceneObject());
  SceneObject& overlay = MakeCanvas("Overlay");
  overlay.GetComponent<Canvas>()->SetSortingOrder(5);
  RectTransform& panel = MakeRect(overlay, "Panel", {0, 0}, {1, 1}, {0, 0}, {0, 0});
  panel.sceneObject().AddComponent<Image>();
  // The higher sorting order is on top: 5 beats 1, and further down 9 beats 5, although the
  // canvases were created in the same order throughout.
  canvas.GetComponent<Canvas>()->SetSortingOrder(1);
  EXPECT_EQ(EventSystem::RaycastTop(centre), &panel.sceneObject());
  canvas.GetComponent<Canvas>()->SetSortingOrder(9);
  EXPECT_EQ(EventSystem::RaycastTop(centre), &rt.sceneObject());
}

TEST_F(UiTest, PressAndReleaseOverTheSameButtonClicks) {
  SceneObject& canvas = MakeCanvas();
  RectTransform& a = MakeRect(canvas, "A", {0, 0}, {0, 0}, {0, 0}, {100, 100});
  RectTransform& b = MakeRect(canvas, "B", {0, 0}, {0, 0}, {200, 0}, {300, 100});
  Button& ba = a.sceneObject().AddComponent<Button>();
  Button& bb = b.sceneObject().AddComponent<Button>();
  // The label child catches the press for its button.
  MakeRect(a.sceneObject(), "Text", {0, 0}, {1, 1}, {0, 0}, {0, 0}).sceneObject().AddComponent<Text>();
  int clicksA = 0, clicksB = 0;
  ba.onClick.AddListener([&] { ++clicksA; });
  bb.onClick.AddListener([&] { ++clicksB; });

  Feed({At({50, 50}, true, true, false)});
  EXPECT_EQ(clicksA, 0);  // not on the press
  // The release point differs from the press point; being over the same button is what counts.
  Feed({At({60, 60}, false, false, true)});
  EXPECT_EQ(clicksA, 1);

  // A press and a release on different targets click neither button, and the unfinished press must
  // not carry over to the next one.
  Feed({At({50, 50}, true, true, false)});  // pressed on A, released on B
  Feed({At({250, 50}, false, false, true)});
  Feed({At({250, 50}, true, true, false)});  // pressed on B, released outside
  Feed({At({500, 500}, false, false, true)});
  EXPECT_EQ(clicksA, 1);
  EXPECT_EQ(clicksB, 0);

  // The mirrored mouse of touch mode does not click; a non-interactable
  // button swallows the press.
  Feed({{-1, {50, 50}, true, true, false, false}});
  // The same press and release would click A if the last field were true.
  Feed({{-1, {50, 50}, false, false, true, false}});
  ba.SetInteractable(false);
  Feed({At({50, 50}, true, true, false)});
  Feed({At({50, 50}, false, false, true)});
  EXPECT_EQ(clicksA, 1);
  // Click tells whether it took effect, and the direct call obeys the interactable flag just as a
  // pointer does.
  EXPECT_FALSE(ba.Click());
  ba.SetInteractable(true);
  EXPECT_TRUE(ba.Click());
  EXPECT_EQ(clicksA, 2);

  // A throwing listener is logged with the button and the next pointer still works.
  bb.onClick.AddListener([] { throw std::runtime_error("handler failed"); });
  Feed({At({250, 50}, true, true, false)});
  Feed({At({250, 50}, false, false, true)});
  // The counting listener was added first, so it ran before the throwing one.
  EXPECT_EQ(clicksB, 1);
  ASSERT_EQ(world.Errors().size(), 1u);
  EXPECT_NE(world.Errors()[0].find("\"B\""), std::string::npos) << world.Errors()[0];
  EXPECT_NE(world.Errors()[0].find("handler failed"), std::string::npos);
  // The exception must not leave a press pending or stop later clicks: A goes from 2 to 3.
  Feed({At({50, 50}, true, true, false)});
  Feed({At({50, 50}, false, false, true)});
  EXPECT_EQ(clicksA, 3);
}

TEST_F(UiTest, InstantiateCopiesUiSettingsButNotListeners) {
  SceneObject& canvas = MakeCanvas("Template Canvas");
  RectTransform& rt = MakeRect(canvas, "Button", {0, 0}, {0, 0}, {0, 0}, {100, 100});
  Button& button = rt.sceneObject().AddComponent<Button>();
  // Set to a value other than the default, so a copy that merely started fresh would be noticed.
  button.SetInteractable(false);
  int clicks = 0;
  button.onClick.AddListener([&] { ++clicks; });
  Text& label = rt.sceneObject().AddComponent<Text>();
  label.SetText("Stage 1 >>");
  label.SetFontSize(30);

  SceneObject& copy = Instantiate(canvas);
  // Find gives null when there is no such child, so it is checked before use and the ASSERT ends
  // the test cleanly.
  SceneObject* copied = copy.transform().Find("Button") ? &copy.transform().Find("Button")->sceneObject() : nullptr;
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->GetComponent<RectTransform>()->ScreenRect(), rt.ScreenRect());
  EXPECT_EQ(copied->GetComponent<Text>()->GetText(), "Stage 1 >>");
  EXPECT_EQ(copied->GetComponent<Text>()->FontSize(), 30);
  Button* b = copied->GetComponent<Button>();
  EXPECT_FALSE(b->Interactable());
  // The copy has to be interactable before the click. Otherwise Click would be refused, and the
  // unchanged count would say nothing about the listeners.
  b->SetInteractable(true);
  EXPECT_TRUE(b->Click());
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(b->onClick.HasListeners());
}

// A canvas scaler lays the canvas out for its reference screen and shrinks
// or grows it whole to fit any screen; pointer hits follow the drawn rects.
TEST_F(UiTest, CanvasScalerFitsTheReferenceLayoutToAnyScreen) {
  SceneObject& canvas = MakeCanvas();
  canvas.AddComponent<CanvasScaler>();  // 1080 x 1920
  RectTransform& bar = MakeRect(canvas, "Bar", {0, 1}, {1, 1}, {12, -132}, {-12, -12});
  bar.sceneObject().AddComponent<Image>();
  RectTransform& corner = MakeRect(canvas, "Corner", {1, 0}, {1, 0}, {-312, 12}, {-12, 132});
  corner.sceneObject().AddComponent<Image>();
  const struct {
    int width, height;
    float scale;
  } screens[] = {{1080, 1920, 1.0f}, {108, 192, 0.1f}, {1920, 1080, 0.5625f}, {540, 4000, 0.5f}, {1, 1, 1.0f / 1920}};
  for (const auto& s : screens) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    Screen::SetResolution(s.width, s.height);
    const float w = static_cast<float>(s.width), h = static_cast<float>(s.height);
    EXPECT_FLOAT_EQ(canvas.GetComponent<Canvas>()->ScaleFactor(), s.scale);
    const Rect b = bar.ScreenRect();
    EXPECT_NEAR(b.y, h - 132 * s.scale, 1e-3f);
    EXPECT_NEAR(b.height, 120 * s.scale, 1e-3f);
    EXPECT_NEAR(b.width, w - 24 * s.scale, 1e-3f);
    const Rect c = corner.ScreenRect();
    EXPECT_NEAR(c.x, w - 312 * s.scale, 1e-3f);
    EXPECT_NEAR(c.width, 300 * s.scale, 1e-3f);
    // Together they cover at most the reference's share of the screen's height.
    EXPECT_LE(b.height + c.height, h * 240.0f / 1920.0f + 1e-3f);
    EXPECT_EQ(EventSystem::RaycastTop(c.Center()), &corner.sceneObject());
    EXPECT_EQ(EventSystem::RaycastTop({w * 0.5f, h * 0.5f}), nullptr);
  }
  canvas.GetComponent<CanvasScaler>()->SetEnabled(false);
  EXPECT_FLOAT_EQ(canvas.GetComponent<Canvas>()->ScaleFactor(), 1.0f);
}

// A modal canvas takes every pointer until it goes, whatever the sorting
// order of the canvases under it, and is drawn above them.
TEST_F(UiTest, AModalCanvasTakesEveryPointerUntilItGoes) {
  SceneObject& below = MakeCanvas("Debug");
  below.GetComponent<Canvas>()->SetSortingOrder(100);
  RectTransform& rt = MakeRect(below, "Stage", {0, 0}, {0, 0}, {0, 0}, {100, 100});
  int clicks = 0;
  rt.sceneObject().AddComponent<Button>().onClick.AddListener([&] { ++clicks; });
  SceneObject& prompt = MakeCanvas("Prompt");
  prompt.GetComponent<Canvas>()->SetModal(true);
  RectTransform& answer = MakeRect(prompt, "Answer", {0.5f, 0.5f}, {0.5f, 0.5f}, {-50, -50}, {50, 50});
  int answers = 0;
  answer.sceneObject().AddComponent<Button>().onClick.AddListener([&] { ++answers; });
  EXPECT_EQ(Canvas::RootsInDrawOrder(),
            (std::vector<Canvas*>{below.GetComponent<Canvas>(), prompt.GetComponent<Canvas>()}));

  Feed({At({50, 50}, true, true, false)});
  EXPECT_TRUE(EventSystem::IsPointerOverGameObject(0));
  Feed({At({50, 50}, false, false, true)});
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(EventSystem::RaycastTop({900, 1800}), &prompt);
  Feed({At({540, 960}, true, true, false)});
  Feed({At({540, 960}, false, false, true)});
  EXPECT_EQ(answers, 1);

  // A press begun under the prompt does not click once it goes either.
  prompt.SetActive(false);
  Feed({At({50, 50}, true, true, false)});
  Feed({At({50, 50}, false, false, true)});
  EXPECT_EQ(clicks, 1);
}
