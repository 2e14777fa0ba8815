/*
 * Exercises the run-wide MainCode object: loading and saving its four settings, the debug buttons
 * that change them and restart the match, the settings panel, the privacy page, version parsing
 * and the animation helpers. CreateMainCode builds the object with the scenes it restarts through,
 * and the first world step then runs its start, which resets or restores the fields and saves
 * them. Tests of stored values must therefore fill Prefs before that step, and tests that set
 * fields by hand must do so after it. Results are read from Prefs, the log and the active scene.
 */
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "core/anim/Animation.h"
#include "core/anim/AnimationClip.h"
#include "core/anim/Animator.h"
#include "core/anim/RuntimeAnimatorController.h"
#include "core/engine/Application.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/render/Camera.h"
#include "core/services/Prefs.h"
#include "core/services/Settings.h"
#include "core/services/SystemInfo.h"
#include "core/services/UrlLauncher.h"
#include "match/ChangeCode.h"
#include "match/DontDestroyCode.h"
#include "match/FixAspectFor2DCamera.h"
#include "match/MainCode.h"
#include "tests/match/MatchFixture.h"

using namespace core;
using match_test::MatchTest;

namespace {

// The keys a button press writes back. "check" is left out because it follows another rule: it is
// written on a reset and otherwise keeps its value.
constexpr std::array<const char*, 4> kDataKeys = {"data_stage", "data_zoom", "data_wall", "data_first_stop"};

class MainCodeTest : public MatchTest {
 protected:
  // The run-wide objects as a scene keeps them: a fitter and "MainCode", both
  // kept alive, plus the restart scenes.
  MainCode& CreateMainCode() {
    // The fitter is created first so that MainCode can be given a reference to it before its start
    // runs in the first step. A start without the reference logs an error, as a later test shows.
    SceneObject& cameraObject = CreateObject("UI Camera");
    cameraObject.AddComponent<Camera>().SetOrthographic(true);
    auto& fitter = cameraObject.AddComponent<FixAspectFor2DCamera>();
    cameraObject.AddComponent<DontDestroyCode>();
    SceneObject& object = CreateObject("MainCode");
    object.AddComponent<DontDestroyCode>();
    auto& mainCode = object.AddComponent<MainCode>();
    mainCode.fixAspectFor2DCamera = fitter;
    // Registration only stores the builders; they run when a scene is loaded. A button loads
    // "change", whose ChangeCode goes on to "game 1" in the following step.
    SceneManager::Register("change", [] { CreateObject("Change").AddComponent<ChangeCode>(); });
    SceneManager::Register("game 1", [] { CreateObject("Main Camera"); });
    return mainCode;
  }

  // The settings store's lines, in order.
  std::vector<std::string> DataLines() const {
    // Searching backwards from position 0 can match only at the start of the text, so this is a
    // prefix test. Other log lines, such as scene loads, are dropped.
    std::vector<std::string> out;
    for (const auto& text : world.LogTexts())
      if (text.rfind("=== ", 0) == 0) out.push_back(text);
    return out;
  }

  // Writes the store as an earlier run would have left it. With check at 0 the start would reset
  // the values instead of restoring them, so callers pass 1.
  static void Store(int check, int stage, int zoom, int wall, int firstStop) {
    Prefs::SetInt("check", check);
    Prefs::SetInt("data_stage", stage);
    Prefs::SetInt("data_zoom", zoom);
    Prefs::SetInt("data_wall", wall);
    Prefs::SetInt("data_first_stop", firstStop);
  }
};

}  // namespace

// With no "check" stored, the start takes the reset branch, sets "check" to 1 and then saves, so
// the next run will continue.
TEST_F(MainCodeTest, FirstRunResetsThenSavesZeroes) {
  MainCode& mainCode = CreateMainCode();
  // Read before the first step, which shows that the frame settings do not wait for the start.
  EXPECT_EQ(Application::TargetFrameRate(), 60);  // frame settings at creation
  EXPECT_EQ(Application::VSyncCount(), 0);
  mainCode.data_stage = 5;  // whatever the scene holds is cleared at start
  mainCode.setting = true;
  world.Step();

  EXPECT_EQ(DataLines(), (std::vector<std::string>{"=== RESET DATA ===", "=== SAVE DATA ==="}));
  EXPECT_TRUE(world.Errors().empty());
  EXPECT_EQ(Prefs::GetInt("check"), 1);
  for (const char* key : kDataKeys) {
    EXPECT_TRUE(Prefs::HasKey(key)) << key;
    // The default of -1 keeps a missing key from passing as a stored zero.
    EXPECT_EQ(Prefs::GetInt(key, -1), 0) << key;
  }
  EXPECT_EQ(mainCode.data_stage, 0);
  EXPECT_FALSE(mainCode.setting);
  EXPECT_FALSE(mainCode.setup);
}

// The start saves after restoring as well, so the odd values must survive both ways: 12 and -3 are
// read, kept and written back unchanged.
TEST_F(MainCodeTest, LaterRunRestoresStoredValuesAsTheyAre) {
  Store(1, 12, -3, 1, 5);  // out of range on purpose: no check on load
  MainCode& mainCode = CreateMainCode();
  world.Step();

  EXPECT_EQ(DataLines(), (std::vector<std::string>{"=== CONTINUE DATA ===", "=== SAVE DATA ==="}));
  EXPECT_EQ(mainCode.data_stage, 12);
  EXPECT_EQ(mainCode.data_zoom, -3);
  EXPECT_EQ(mainCode.data_wall, 1);
  EXPECT_EQ(mainCode.data_first_stop, 5);
  EXPECT_EQ(Prefs::GetInt("data_stage"), 12);
  EXPECT_EQ(Prefs::GetInt("data_zoom"), -3);
  EXPECT_EQ(Prefs::GetInt("check"), 1);
}

// The test for a first run is "check" being zero, not its being different from 1. The save that
// follows also creates the keys that were missing.
TEST_F(MainCodeTest, AnyNonZeroCheckContinuesAndMissingKeysReadAsZero) {
  Prefs::SetInt("check", -7);
  Prefs::SetInt("data_zoom", 2);
  MainCode& mainCode = CreateMainCode();
  world.Step();
  EXPECT_EQ(DataLines().front(), "=== CONTINUE DATA ===");
  EXPECT_EQ(mainCode.data_stage, 0);
  EXPECT_EQ(mainCode.data_zoom, 2);
  EXPECT_EQ(Prefs::GetInt("check"), -7);  // only a reset writes it
  EXPECT_TRUE(Prefs::HasKey("data_first_stop"));
}

// The order matters: the save comes before the fitter is used, so a scene without one still keeps
// the player's data.
TEST_F(MainCodeTest, StartWithoutFitterSavesAndThenReportsTheSceneFault) {
  SceneObject& object = CreateObject("MainCode");
  object.AddComponent<MainCode>();
  world.Step();
  EXPECT_TRUE(world.Log().Contains("=== SAVE DATA ==="));
  // Stops here if the count is wrong, as the next line reads the first entry.
  ASSERT_EQ(world.Errors().size(), 1u);
  EXPECT_NE(world.Errors()[0].find("MainCode"), std::string::npos);
}

// The handlers step by one and test one limit each: 0 - 1 = -1 becomes 7 and 7 + 1 = 8 becomes 0,
// while 12 goes to 11 and -4 to -3 because those results do not cross the limit being tested. Zoom
// runs through 0, 1 and 2, and the last two buttons switch between 0 and 1.
TEST_F(MainCodeTest, DebugButtonsWrapAround) {
  struct Case {
    // Pointers to members let one loop run all five handlers against the field and the key that
    // belong to them.
    void (MainCode::*handler)();
    int32_t MainCode::*field;
    const char* key;
    int32_t before;
    int32_t after;
  };
  const Case cases[] = {
      {&MainCode::pushedDebug0Button, &MainCode::data_stage, "data_stage", 0, 7},
      {&MainCode::pushedDebug0Button, &MainCode::data_stage, "data_stage", 3, 2},
      {&MainCode::pushedDebug0Button, &MainCode::data_stage, "data_stage", 12, 11},  // only below 0 wraps
      {&MainCode::pushedDebug1Button, &MainCode::data_stage, "data_stage", 7, 0},
      {&MainCode::pushedDebug1Button, &MainCode::data_stage, "data_stage", 6, 7},
      {&MainCode::pushedDebug1Button, &MainCode::data_stage, "data_stage", -4, -3},  // only above 7 wraps
      {&MainCode::pushedDebug2Button, &MainCode::data_zoom, "data_zoom", 2, 0},
      {&MainCode::pushedDebug2Button, &MainCode::data_zoom, "data_zoom", 1, 2},
      {&MainCode::pushedDebug3Button, &MainCode::data_wall, "data_wall", 1, 0},
      {&MainCode::pushedDebug3Button, &MainCode::data_wall, "data_wall", 0, 1},
      {&MainCode::pushedDebug4Button, &MainCode::data_first_stop, "data_first_stop", 1, 0},
      {&MainCode::pushedDebug4Button, &MainCode::data_first_stop, "data_first_stop", 0, 1},
  };
  for (const Case& c : cases) {
    // Engine and store are both cleared, so a value saved by the previous case cannot be restored
    // in this one.
    Engine::Reset();
    Prefs::DeleteAll();
    MainCode& mainCode = CreateMainCode();
    world.Step();
    // Set after the start has run; done earlier, it would be overwritten by the reset.
    mainCode.*c.field = c.before;
    const auto handler = c.handler;
    StepCalling([&mainCode, handler] { (mainCode.*handler)(); });
    EXPECT_EQ(mainCode.*c.field, c.after) << c.key << " from " << c.before;
    EXPECT_EQ(Prefs::GetInt(c.key), c.after) << c.key << " from " << c.before;
  }
}

TEST_F(MainCodeTest, EveryButtonWritesAllFourKeysAndRestartsThroughChange) {
  void (MainCode::*handlers[])() = {&MainCode::pushedDebug0Button, &MainCode::pushedDebug1Button,
                                    &MainCode::pushedDebug2Button, &MainCode::pushedDebug3Button,
                                    &MainCode::pushedDebug4Button};
  for (int i = 0; i < 5; ++i) {
    Engine::Reset();
    Prefs::DeleteAll();
    // A non-zero check makes the start restore these values, so the fields hold 3, 1, 0 and 1
    // before the press.
    Store(1, 3, 1, 0, 1);
    MainCode& mainCode = CreateMainCode();
    world.Step();
    // Other writers changed the store meanwhile: a press writes every key back.
    for (const char* key : kDataKeys) Prefs::SetInt(key, 99);
    // Leaves only the lines of the button press, so the comparison below fixes both their number
    // and their order: the data is saved before the scene changes.
    world.Log().Clear();

    const auto handler = handlers[i];
    StepCalling([&mainCode, handler] { (mainCode.*handler)(); });
    EXPECT_EQ(world.LogTexts(), (std::vector<std::string>{"=== SAVE DATA ===", "scene \"change\" loaded"}))
        << "button " << i;
    // The store held 99 for all four keys, so equality with the fields shows that settings the
    // button did not change were written too, and that nothing was read back.
    EXPECT_EQ(Prefs::GetInt("data_stage"), mainCode.data_stage) << "button " << i;
    EXPECT_EQ(Prefs::GetInt("data_zoom"), mainCode.data_zoom) << "button " << i;
    EXPECT_EQ(Prefs::GetInt("data_wall"), mainCode.data_wall) << "button " << i;
    EXPECT_EQ(Prefs::GetInt("data_first_stop"), mainCode.data_first_stop) << "button " << i;
    EXPECT_EQ(SceneManager::ActiveSceneName(), "change") << "button " << i;
    // Taken while "change" is active, so the increase by one belongs to the step that leads on to
    // "game 1".
    const int gcBefore = GarbageCollectionCount();
    world.Step();
    EXPECT_EQ(SceneManager::ActiveSceneName(), "game 1") << "button " << i;
    EXPECT_EQ(GarbageCollectionCount(), gcBefore + 1);
    ASSERT_NE(Find("MainCode"), nullptr);  // the run-wide object survived both loads
    // The same address means the component was kept through both loads, not created again with the
    // same name.
    EXPECT_EQ(Find("MainCode")->GetComponent<MainCode>(), &mainCode);
    EXPECT_TRUE(world.Errors().empty());
  }
}

// Opening has to find a panel that is inactive, and the second "Settings" object, which lies
// outside the canvas, must not be taken for it.
TEST_F(MainCodeTest, SettingsPanelOpensAndClosesByPath) {
  MainCode& mainCode = CreateMainCode();
  SceneObject& canvas = CreateObject("Canvas");
  SceneObject& view = CreateObject("ViewArea", &canvas.transform());
  SceneObject& panel = CreateObject("Settings", &view.transform());
  panel.SetActive(false);
  // Same name elsewhere: only the path counts.
  CreateObject("Settings").SetActive(true);
  world.Step();

  mainCode.pushedSettingButton();
  EXPECT_TRUE(panel.ActiveSelf());
  EXPECT_TRUE(mainCode.setting);
  mainCode.pushedCloseButton();
  EXPECT_FALSE(panel.ActiveSelf());
  EXPECT_FALSE(mainCode.setting);

  // Takes the panel away with its parents. Both handlers must then throw before they touch the
  // flag, so "setting" keeps its value: false when opening fails, true when closing fails.
  DestroyImmediate(canvas);
  EXPECT_THROW(mainCode.pushedSettingButton(), std::runtime_error);
  EXPECT_FALSE(mainCode.setting);
  mainCode.setting = true;
  EXPECT_THROW(mainCode.pushedCloseButton(), std::runtime_error);
  EXPECT_TRUE(mainCode.setting);
}

TEST_F(MainCodeTest, PrivacyPageAddressComesFromTheSettings) {
  MainCode& mainCode = CreateMainCode();
  UrlLauncher::ClearOpenedUrls();
  Settings settings;
  settings.privacyPolicyUrl = "https://publisher.invalid/privacy";
  Settings::SetCurrent(settings);
  // The address is read from the current settings at the press, which is why the loop below can
  // replace it while using the same object.
  mainCode.pushedPP0Button();
  EXPECT_EQ(UrlLauncher::OpenedUrls(), std::vector<std::string>{"https://publisher.invalid/privacy"});

  for (const char* refused : {"", "file:///etc/passwd", "javascript:alert(1)"}) {
    settings.privacyPolicyUrl = refused;
    Settings::SetCurrent(settings);
    mainCode.pushedPP0Button();
  }
  // Still the one page from before; the other addresses opened nothing.
  EXPECT_EQ(UrlLauncher::OpenedUrls().size(), 1u);
  // The world has not been stepped, so the start has written no lines, and opening the accepted
  // page logs nothing either. The three warnings are the whole log.
  EXPECT_EQ(world.Log().Lines().size(), 3u);  // one warning for each refusal
}

// Part 0 is the major and part 1 the minor number, and -1 stands for a part that is absent or not
// a whole int32. A bad minor leaves the major readable ("iOS 14.4beta" gives 14 and -1), but an
// overflowing major makes the minor -1 too.
TEST_F(MainCodeTest, OsVersionParsing) {
  struct Case {
    const char* description;
    int32_t major;
    int32_t minor;
  };
  const Case cases[] = {
      {"iOS 14.4.1", 14, 4},
      {"iPhone OS 9.3", 9, 3},
      {"iOS 15", 15, -1},
      {"iOS 14..1", 14, -1},  // empty part kept: not a number
      {"iOS 14.4beta", 14, -1},
      {"iOS 99999999999.1", -1, -1},  // beyond int32
      {"iOS 2147483647.0", 2147483647, 0},
      {"Android OS 11 / API-30 (RP1A.200720.012/G981BXXU5CUC5)", -1, -1},
      {"Linux 6.1.0-18-amd64 Debian GNU/Linux 12 (bookworm)", -1, -1},
      {"", -1, -1},
      {"iiOSOS 3.1", -1, -1},  // one pass: "iOS" left behind
  };
  for (const Case& c : cases) {
    // Called without an object, so the descriptions can be tried without changing the system
    // information.
    EXPECT_EQ(MainCode::ParseOsVersionPart(c.description, 0), c.major) << c.description;
    EXPECT_EQ(MainCode::ParseOsVersionPart(c.description, 1), c.minor) << c.description;
  }

  MainCode& mainCode = CreateMainCode();
  SystemInfo::SetOperatingSystem("iOS 14.4.1");
  EXPECT_EQ(mainCode.getiOSMajorVersion(), 14);
  EXPECT_EQ(mainCode.getiOSMinorVersion(), 4);
  // The same object must now answer -1: the getters read the description at each call and do not
  // keep the earlier 14 and 4.
  SystemInfo::SetOperatingSystem("");
  EXPECT_EQ(mainCode.getiOSMajorVersion(), -1);
  EXPECT_EQ(mainCode.getiOSMinorVersion(), -1);
}

TEST_F(MainCodeTest, ClipAnimationHelpers) {
  MainCode& mainCode = CreateMainCode();
  SceneObject& actor = CreateObject("Actor");
  auto& animation = actor.AddComponent<Animation>();
  for (const char* name : {"Idle", "Run"}) {
    auto clip = std::make_shared<AnimationClip>(name);
    clip->SetLength(2.0f);
    clip->SetWrapMode(WrapMode::Loop);
    animation.AddClip(clip, name);
  }
  animation.Play("Idle");
  // Speed 3 and time 0.7 differ from the values expected after setAnimation, so the test shows
  // that it rewinds the clip and resets its speed as well as playing it.
  animation["Run"].SetSpeed(3.0f);
  animation["Run"].SetTime(0.7f);

  mainCode.setAnimation(actor, "Run");
  EXPECT_FLOAT_EQ(animation["Run"].speed(), 1.0f);
  EXPECT_FLOAT_EQ(animation["Run"].time(), 0.0f);
  EXPECT_TRUE(mainCode.checkIsPlayAnimation(actor, "Run"));
  EXPECT_FALSE(mainCode.checkIsPlayAnimation(actor, "Idle"));
  mainCode.setAnimationSpeed(actor, "Run", 0.5f);
  EXPECT_FLOAT_EQ(animation["Run"].speed(), 0.5f);

  // Two different faults are kept apart: an unknown clip name gives out_of_range, an object
  // without an Animation gives runtime_error.
  EXPECT_THROW(mainCode.setAnimation(actor, "Jump"), std::out_of_range);
  EXPECT_THROW(mainCode.setAnimationSpeed(actor, "Jump", 1.0f), std::out_of_range);
  SceneObject& bare = CreateObject("Bare");
  EXPECT_THROW(mainCode.setAnimation(bare, "Run"), std::runtime_error);
  EXPECT_THROW(mainCode.checkIsPlayAnimation(bare, "Run"), std::runtime_error);
}

// The fade is meant in seconds but passed as a share of the current state's length, so 0.3 s from
// the 2 s "Idle" becomes 0.3 / 2 = 0.15.
TEST_F(MainCodeTest, CrossFadeTakesThreeTenthsOfASecond) {
  MainCode& mainCode = CreateMainCode();
  auto controller = std::make_shared<RuntimeAnimatorController>();
  controller->AddState("Idle", 2.0f);  // normalised duration 0.15 of 2 s
  controller->AddState("Run", 1.0f);
  // Length zero, for the case where that division has no finite result.
  controller->AddState("Still", 0.0f);
  SceneObject& actor = CreateObject("Actor");
  auto& animator = actor.AddComponent<Animator>();
  animator.SetRuntimeAnimatorController(controller);

  mainCode.crossFade(actor, "Run");
  EXPECT_TRUE(animator.IsInTransition(0));
  // 16 frames of 1/60 s stay just under the 0.3 s; the 3 further frames below go just over it.
  // Together they pin the duration from both sides.
  world.Step(16);  // 0.27 s
  EXPECT_TRUE(animator.IsInTransition(0));
  world.Step(3);  // 0.32 s
  EXPECT_FALSE(animator.IsInTransition(0));
  EXPECT_TRUE(animator.GetCurrentAnimatorStateInfo(0).IsName("Run"));

  // From a state without length the duration is not finite: switch at once.
  animator.Play("Still");
  mainCode.crossFade(actor, "Idle");
  // Checked without a step in between, so the switch must already have happened inside the call.
  EXPECT_FALSE(animator.IsInTransition(0));
  EXPECT_TRUE(animator.GetCurrentAnimatorStateInfo(0).IsName("Idle"));

  SceneObject& bare = CreateObject("Bare");
  EXPECT_THROW(mainCode.crossFade(bare, "Run"), std::runtime_error);
}
