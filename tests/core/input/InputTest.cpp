/*
 * Checks what game code reads from Input, frame by frame, when a ScriptedInput feeds it. Calls on
 * the script queue input at frame offsets counted from the next step, world.Step then runs the
 * engine, and the tests read Input directly or through probe components that note what their
 * Update sees. The later tests follow the same input into the UI, where buttons and a slider react
 * before Update runs. Order matters throughout: input is queued first, and each step consumes one
 * frame of it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/Time.h"
#include "core/input/Input.h"
#include "core/ui/Button.h"
#include "core/ui/Canvas.h"
#include "core/ui/EventSystem.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Slider.h"
#include "core/ui/Text.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestWorld.h"

using namespace core;
using testing_support::ScriptedInput;
using testing_support::TestWorld;

namespace {

// What game code sees of button 0 in its Update.
struct Frame0 {
  // Held is true in the press frame together with down, and already false in the release frame,
  // when only up is true.
  bool down, held, up;
  Vec3 position;
  bool operator==(const Frame0&) const = default;
};

// Adds one entry per Update, so seen[i] is what game code saw in the i-th step after the probe was
// created.
class ButtonProbe : public Behaviour {
 public:
  void Update() override {
    seen.push_back(
        {Input::GetMouseButtonDown(0), Input::GetMouseButton(0), Input::GetMouseButtonUp(0), Input::MousePosition()});
  }
  std::vector<Frame0> seen;
};

// Finds the canvas by name and creates it only the first time, so several buttons can share one.
// The label's anchors run from (0, 0) to (1, 1) with no offsets, so it covers the whole button, as
// a label in a real scene may.
SceneObject& MakeButton(const std::string& canvasName, const std::string& name, Rect at) {
  SceneObject* canvas = Find(canvasName);
  if (!canvas) {
    canvas = &CreateObject(canvasName);
    canvas->AddComponent<Canvas>();
  }
  SceneObject& o = CreateObject(name, &canvas->transform());
  o.AddComponent<RectTransform>().Set({0, 0}, {0, 0}, at.Min(), at.Max());
  o.AddComponent<Button>();
  SceneObject& label = CreateObject("Text", &o.transform());
  label.AddComponent<RectTransform>().Set({0, 0}, {1, 1}, {0, 0}, {0, 0});
  label.AddComponent<Text>();
  return o;
}

// The test framework makes a new fixture for each test, so each one starts with its own TestWorld.
struct InputTest : ::testing::Test {
  TestWorld world;
};

}  // namespace

TEST_F(InputTest, MouseButtonIsDownOnlyInThePressFrameHeldUntilUpInTheReleaseFrame) {
  ScriptedInput input(InputMode::Mouse);
  ButtonProbe& probe = CreateObject("Probe").AddComponent<ButtonProbe>();
  // The last argument is the frame offset: press in the second step, move in the third, release in
  // the fifth. The fourth step gets no input and must still read as held at the moved position,
  // and the release keeps that position too.
  input.Press({100, 200}, 0, 1).Move({150, 250}, 0, 2).Release(0, 4);
  world.Step(6);
  const Vec3 a(100, 200, 0), b(150, 250, 0);
  EXPECT_EQ(probe.seen, (std::vector<Frame0>{{false, false, false, {}},
                                             {true, true, false, a},
                                             {false, true, false, b},
                                             {false, true, false, b},
                                             {false, false, true, b},
                                             {false, false, false, b}}));
  EXPECT_EQ(Input::TouchCount(), 0);  // mouse mode has no touches
  EXPECT_FALSE(Input::TouchSupported());
  // A button number outside 0 to 2 reads as not pressed; it doesn't throw.
  for (int bad : {-1, 3}) EXPECT_FALSE(Input::GetMouseButton(bad));

  // Right button: its own state; button 0 untouched.
  input.Press({10, 10}, 1).Release(1, 1);
  world.Step();
  EXPECT_TRUE(Input::GetMouseButtonDown(1));
  EXPECT_FALSE(Input::GetMouseButton(0));
  world.Step();
  EXPECT_TRUE(Input::GetMouseButtonUp(1));
}

TEST_F(InputTest, PressAndReleaseInOneFrameReadAsTwoFrames) {
  ScriptedInput input(InputMode::Mouse);
  input.Press({1, 1}).Release().Press({2, 2});  // all three in the next frame
  // Key queues an up of its own for the next frame, and the explicit KeyUp can't share the frame
  // of the press either. Both must end as a single up in the second step, with nothing left over
  // in the third.
  input.Key(KeyCode::C).KeyUp(KeyCode::C);      // the tap's own up comes a frame later; this one waits
  world.Step();
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::C));
  world.Step();
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  EXPECT_FALSE(Input::GetMouseButton(0));
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::C));
  world.Step();
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  EXPECT_EQ(Input::MousePosition(), Vec3(2, 2, 0));
  EXPECT_FALSE(Input::GetKey(KeyCode::C));
  EXPECT_FALSE(Input::GetKeyUp(KeyCode::C));

  // In touch mode the mirrored button obeys the same rule: a new finger that
  // takes over button 0 as the old one lifts begins a frame later.
  input.SetMode(InputMode::Touch).Press({5, 5}, 0, 1).Release(0, 2).Press({6, 6}, 1, 2);
  // The third step is the one where finger 0 lifts and finger 1 lands. Finger 1 is held back as a
  // touch too, not only as button 0, so the single touch seen is the one that ended.
  world.Step(3);
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  EXPECT_FALSE(Input::GetMouseButtonDown(0));
  ASSERT_EQ(Input::TouchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  world.Step();
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  EXPECT_FALSE(Input::GetMouseButtonUp(0));
  ASSERT_EQ(Input::TouchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
}

// The primary touch is one that begins while no other finger is down. Only that touch drives
// button 0 and the mouse position, and when it lifts, the role does not pass to a finger that is
// already down.
TEST_F(InputTest, TouchModeGivesFingerIdsPhasesAndMirrorsThePrimaryTouch) {
  ScriptedInput input;  // touch mode
  EXPECT_TRUE(Input::TouchSupported());
  input.Press({100, 100}, 0, 0)
      .Press({500, 500}, 3, 1)
      .Move({120, 100}, 0, 2)
      .Release(0, 3)
      .Move({510, 500}, 3, 4)
      .Press({700, 700}, 0, 5)  // a new finger 0 while finger 3 is still down
      .Release(3, 6)
      .Release(0, 7);
  // What one step must show. Touches are listed in the order they began, not by finger id: once
  // finger 0 comes back, it stands after finger 3.
  struct Step {
    std::vector<Touch> touches;
    bool down0, held0, up0;
    Vec3 mouse;
  };
  // One row per step, from offset 0 to one step past the last release at 7. The delta covers a
  // single frame: the move from x 100 to 120 gives 20 in that row and zero in the next. The second
  // finger 0 lands while finger 3 is down, so it isn't primary, not even after finger 3 has
  // lifted.
  const Step expected[] = {
      {{{0, {100, 100}, {}, TouchPhase::Began}}, true, true, false, {100, 100, 0}},
      {{{0, {100, 100}, {}, TouchPhase::Stationary}, {3, {500, 500}, {}, TouchPhase::Began}},
       false,
       true,
       false,
       {100, 100, 0}},
      {{{0, {120, 100}, {20, 0}, TouchPhase::Moved}, {3, {500, 500}, {}, TouchPhase::Stationary}},
       false,
       true,
       false,
       {120, 100, 0}},
      {{{0, {120, 100}, {}, TouchPhase::Ended}, {3, {500, 500}, {}, TouchPhase::Stationary}},
       false,
       false,
       true,
       {120, 100, 0}},
      // finger 3 is not primary: it never drives button 0 or the mouse
      {{{3, {510, 500}, {10, 0}, TouchPhase::Moved}}, false, false, false, {120, 100, 0}},
      {{{3, {510, 500}, {}, TouchPhase::Stationary}, {0, {700, 700}, {}, TouchPhase::Began}},
       false,
       false,
       false,
       {120, 100, 0}},
      {{{3, {510, 500}, {}, TouchPhase::Ended}, {0, {700, 700}, {}, TouchPhase::Stationary}},
       false,
       false,
       false,
       {120, 100, 0}},
      {{{0, {700, 700}, {}, TouchPhase::Ended}}, false, false, false, {120, 100, 0}},
      {{}, false, false, false, {120, 100, 0}},
  };
  int frame = 0;
  for (const Step& s : expected) {
    world.Step();
    // Fatal on a mismatch, because the loop below uses the same index for the expected touches.
    ASSERT_EQ(Input::TouchCount(), static_cast<int>(s.touches.size())) << "frame " << frame;
    for (int i = 0; i < Input::TouchCount(); ++i) {
      const Touch t = Input::GetTouch(i);
      const Touch& e = s.touches[static_cast<size_t>(i)];
      EXPECT_EQ(t.fingerId, e.fingerId) << "frame " << frame << " touch " << i;
      EXPECT_EQ(t.position, e.position) << "frame " << frame << " touch " << i;
      EXPECT_EQ(t.deltaPosition, e.deltaPosition) << "frame " << frame << " touch " << i;
      EXPECT_EQ(t.phase, e.phase) << "frame " << frame << " touch " << i;
    }
    EXPECT_EQ(Input::GetMouseButtonDown(0), s.down0) << "frame " << frame;
    EXPECT_EQ(Input::GetMouseButton(0), s.held0) << "frame " << frame;
    EXPECT_EQ(Input::GetMouseButtonUp(0), s.up0) << "frame " << frame;
    EXPECT_EQ(Input::MousePosition(), s.mouse) << "frame " << frame;
    ++frame;
  }
  // The last row has no touches, so even index 0 is out of range.
  EXPECT_THROW(Input::GetTouch(0), std::out_of_range);
}

TEST_F(InputTest, KeysDownHeldUp) {
  ScriptedInput input;
  // Space is down from offset 0 to 3. C goes down at 1 and its own up follows at 2, so the two
  // keys overlap without disturbing each other.
  input.KeyDown(KeyCode::Space).KeyUp(KeyCode::Space, 3).Key(KeyCode::C, 1);
  world.Step();
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Space));
  EXPECT_TRUE(Input::AnyKeyDown());
  world.Step();
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::Space));
  EXPECT_TRUE(Input::GetKey(KeyCode::Space));
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::C));
  world.Step();
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::C));
  EXPECT_FALSE(Input::GetKey(KeyCode::C));
  world.Step();
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::Space));
  EXPECT_FALSE(Input::GetKey(KeyCode::None));

  for (int k = 1; k < kKeyCodeCount; ++k) {  // every key name reads back
    const auto key = static_cast<KeyCode>(k);
    EXPECT_EQ(ParseKeyCode(KeyCodeName(key)), key) << k;
  }
  // Key names are read without regard to case. "None" is a value of the enum but is refused as a
  // name, so a script can't press it.
  EXPECT_EQ(ParseKeyCode("space"), KeyCode::Space);
  EXPECT_FALSE(ParseKeyCode("None"));
}

TEST_F(InputTest, ChangingTheSourceReleasesWhatWasDown) {
  // Held by pointer so that the source can be destroyed in the middle of the test, while a finger
  // and a key are down.
  auto input = std::make_unique<ScriptedInput>();
  input->Press({5, 5}).KeyDown(KeyCode::A);
  world.Step(2);
  EXPECT_EQ(Input::TouchCount(), 1);
  EXPECT_TRUE(Input::GetKey(KeyCode::A));
  input.reset();  // uninstalls its source
  // No source is left to send releases, so Input makes them itself in the next step. Game code
  // gets an ordinary Ended, button up and key up instead of input that stays held for ever.
  world.Step();
  ASSERT_EQ(Input::TouchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::A));
  world.Step();
  EXPECT_EQ(Input::TouchCount(), 0);

  ScriptedInput again(InputMode::Mouse);
  // The new source's mode is checked after a step, once Input has read from it.
  world.Step();
  EXPECT_EQ(Input::Mode(), InputMode::Mouse);
  Engine::Reset();  // drops the source and returns to touch mode
  EXPECT_EQ(Input::Source(), nullptr);
  EXPECT_EQ(Input::Mode(), InputMode::Touch);
}

TEST_F(InputTest, DragMovesAtEvenSpeedAndReleasesOnTheLastPoint) {
  ScriptedInput input;
  // 100 + 300 pixels of path over 4 frames: 100 pixels per frame.
  input.Drag({{0, 0}, {100, 0}, {100, 300}}, 4);
  std::vector<Vec2> positions;
  std::vector<TouchPhase> phases;
  // Four frames of travel need five steps, since the first one only presses at the starting point.
  for (int i = 0; i < 5; ++i) {
    world.Step();
    ASSERT_EQ(Input::TouchCount(), 1);
    positions.push_back(Input::GetTouch(0).position);
    phases.push_back(Input::GetTouch(0).phase);
  }
  EXPECT_EQ(positions, (std::vector<Vec2>{{0, 0}, {100, 0}, {100, 100}, {100, 200}, {100, 300}}));
  // The release itself carries the last point, so the arrival shows up as Ended, with no Moved
  // frame before it at that position.
  EXPECT_EQ(phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Moved, TouchPhase::Moved, TouchPhase::Moved,
                                             TouchPhase::Ended}));
  EXPECT_EQ(input.RemainingFrames(), 0);

  // A timed move from where the finger is.
  input.Press({0, 0}).Move({30, 60}, 0, 1, 3);  // starts one frame after the press, arrives 3 later
  // The press takes the first step and the move starts from (0, 0) in the second, so after the
  // third a third of the way is done: (10, 20). Thirds aren't exact in floating point, hence the
  // approximate comparison.
  world.Step(3);
  EXPECT_TRUE(ApproxEqual(Input::GetTouch(0).position, Vec2(10, 20))) << Input::GetTouch(0).position.ToString();
  world.Step(2);
  EXPECT_EQ(Input::GetTouch(0).position, Vec2(30, 60));
}

TEST_F(InputTest, TapOnANamedButtonClicksItBeforeUpdate) {
  SceneObject& next = MakeButton("Canvas", "Next", Rect(100, 100, 200, 80));
  MakeButton("Canvas", "Other", Rect(600, 100, 200, 80));
  std::vector<int> clickFrames;
  next.GetComponent<Button>()->onClick.AddListener([&] { clickFrames.push_back(Time::FrameCount()); });

  // What a touch-driven component reads in the press frame.
  struct OverUi : Behaviour {
    void Update() override {
      // The touch count is tested first because GetTouch throws when there is no touch.
      if (Input::GetMouseButtonDown(0))
        overOnPress.push_back(Input::TouchCount() > 0 &&
                              EventSystem::IsPointerOverGameObject(Input::GetTouch(0).fingerId));
    }
    std::vector<bool> overOnPress;
  };
  OverUi& probe = CreateObject("Probe").AddComponent<OverUi>();

  ScriptedInput input;
  input.Tap("Canvas/Next", 0, 1);
  world.Step(2);
  EXPECT_TRUE(clickFrames.empty());  // pressed, not yet released
  world.Step();
  // The tap is queued at offset 1, so it presses in the second step and releases in the third. The
  // frame count reads 1 in the first step, which makes the click frame 3.
  EXPECT_EQ(clickFrames, (std::vector<int>{3}));
  ASSERT_EQ(probe.overOnPress.size(), 1u);
  EXPECT_TRUE(probe.overOnPress[0]);

  // By name too; a press away from every button is not over the UI.
  input.Tap("Next").Press({540, 1500}, 0, 3).Release(0, 4);
  // The tap uses offsets 0 and 1, the press on empty space 3 and 4. That adds two press entries
  // but only one click.
  world.Step(5);
  EXPECT_EQ(clickFrames.size(), 2u);
  ASSERT_EQ(probe.overOnPress.size(), 3u);
  EXPECT_FALSE(probe.overOnPress[2]);

  // The click runs in the input step, so Update in the release frame sees it.
  std::vector<int> counted;
  next.GetComponent<Button>()->onClick.AddListener([&] { counted.push_back(1); });
  struct CountAtRelease : Behaviour {
    void Update() override {
      if (Input::GetMouseButtonUp(0)) seen = static_cast<int>(counted->size());
    }
    std::vector<int>* counted = nullptr;
    // Stays -1 if no release is ever seen, which tells that case apart from a release seen before
    // the click ran, which would give 0.
    int seen = -1;
  };
  CountAtRelease& atRelease = CreateObject("AtRelease").AddComponent<CountAtRelease>();
  atRelease.counted = &counted;
  input.Tap("Next");
  world.Step(3);
  EXPECT_EQ(atRelease.seen, 1);

  // A missing target is an error naming it; nothing is pressed.
  input.Tap("Canvas/Missing");
  world.Step(2);
  EXPECT_EQ(Input::TouchCount(), 0);
  // The failed lookup is logged once, at the time of the press; the release that would have
  // followed adds no second error.
  ASSERT_EQ(world.Errors().size(), 1u);
  EXPECT_EQ(world.Errors()[0], "Tap target \"Canvas/Missing\" not found");
}

TEST_F(InputTest, PointerDragsASlider) {
  SceneObject& canvas = CreateObject("Canvas");
  canvas.AddComponent<Canvas>();
  SceneObject& o = CreateObject("Level", &canvas.transform());
  o.AddComponent<RectTransform>().Set({0, 0}, {0, 0}, {100, 100}, {500, 150});
  Slider& slider = o.AddComponent<Slider>();
  slider.SetMaxValue(10);
  ScriptedInput input;
  // The path is 400 pixels over 4 frames, so 100 per frame. The slider is 400 wide and runs to 10,
  // so each frame adds 2.5: at x 200 it reads (200 - 100) / 400 * 10. These values are exact in a
  // float, so they can be compared directly.
  input.Drag({{100, 120}, {500, 120}}, 4);
  std::vector<float> values;
  for (int i = 0; i < 5; ++i) {
    world.Step();
    values.push_back(slider.Value());
  }
  EXPECT_EQ(values, (std::vector<float>{0, 2.5f, 5, 7.5f, 10}));  // the release point counts
}
