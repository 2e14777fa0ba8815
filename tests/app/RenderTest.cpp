// Pictures of the shipped match rendered offscreen, checked against where the
// scene's own camera puts known world points (no golden images).
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/GlDisplay.h"
#include "app/Run.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/gfx/SceneRenderer.h"
#include "core/input/Input.h"
#include "core/input/InputScript.h"
#include "core/input/ScriptedInputSource.h"
#include "core/log/Log.h"
#include "core/render/Camera.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/services/Prefs.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Screen.h"
#include "core/ui/Text.h"
#include "cutting/ProceduralMesh.h"
#include "input/RayTouchCode.h"
#include "match/MainCode.h"
#include "monetisation/MaxCode.h"
#include "platform/sdk/Sdk.h"
#include "scenes/MatchWatch.h"
#include "scenes/Scenes.h"
#include "tests/support/TestWorld.h"

using namespace core;
using core::gfx::Picture;

namespace {

constexpr int kWidth = 540;
constexpr int kHeight = 960;

// The built-in strokes at this test's half-size screen.
constexpr const char* kStrokes =
    "0f mode touch\n"
    "60f drag 0.5s 362.5 517 270 517 177.5 517\n"
    "240f drag 0.5s 177.5 517 270 517 362.5 517\n";

// Red must lead both other channels, not just be bright: (200, 150, 150) passes since 200 > 195,
// while (200, 160, 160) fails.
bool Reddish(Picture::Pixel p) { return p.r > 110 && p.r > p.g + 45 && p.r > p.b + 45; }
bool Bluish(Picture::Pixel p) { return p.b > 120 && p.b > p.r + 50 && p.b > p.g + 30; }
// Not exclusive with the tests above: a pale pink such as (255, 190, 190) is both Whitish and
// Reddish.
bool Whitish(Picture::Pixel p) { return p.r > 185 && p.g > 185 && p.b > 185; }

// The match with an offscreen display; frames are drawn only when asked.
class MatchPictures : public ::testing::Test {
 protected:
  // Preferences, input source and scene list are set up before the scene loads, so they are in
  // place from its first frame. A zoom of 0 writes no preference at all. frames_ and watch_ are
  // left alone, so a second Start in one test must renew them itself.
  void Start(const std::string& script, int zoom = 0) {
    sdk::ResetAll();
    app::DisplayOptions options;
    options.width = kWidth;
    options.height = kHeight;
    display_ = app::OpenGlRunDisplay(options);
    // Stepping the world then costs no rendering; DrawAt asks for the one frame it needs.
    display_->Renderer().SetDrawing(false);
    Prefs::Open(":memory:");
    if (zoom != 0) {
      Prefs::SetInt("check", 1);
      Prefs::SetInt("data_zoom", zoom);
    }
    Input::SetSource(std::make_shared<ScriptedInputSource>(ParseInputScript(script)));
    scenes::RegisterAll();
    SceneManager::LoadSceneNow(scenes::kIntro);
  }
  // The display goes last, so it is still there while the engine resets.
  // ZoomLevelsShowTheEnemyAtDifferentHeights also calls this by hand and gtest calls it again at
  // the end, so each step must stand being repeated.
  void TearDown() override {
    Engine::Reset();
    Prefs::Close();
    sdk::ResetAll();
    display_.reset();
  }
  // Runs until frame `frame` (counted from 0) has run, then draws it.
  Picture DrawAt(int frame) {
    // frames_ is the number of frames already run, so DrawAt(50) leaves it at 51 and a following
    // DrawAt(80) runs 30 more. Frames cannot be rewound: asking for an earlier one steps nothing
    // and draws the present state.
    while (frames_ <= frame) {
      world_.Step();
      watch_->AfterFrame(++frames_);
    }
    display_->Renderer().DrawFrame();
    return display_->Renderer().ReadPixels();
  }
  // Uses the main camera as it stands now, so call it after the DrawAt whose picture is examined
  // and before the world steps again. Depth is dropped, so a point behind the camera is not told
  // apart.
  static Vec2 Project(Vec3 world) {
    const Vec3 s = Camera::main()->WorldToScreenPoint(world);
    return {s.x, s.y};
  }
  // Pixels within `radius` of a screen point that pass `test`, out of all.
  static float Share(const Picture& p, Vec2 at, int radius, const std::function<bool(Picture::Pixel)>& test) {
    int hits = 0, all = 0;
    // The sample is a square of (2 * radius + 1) pixels a side: radius 3 gives 49 pixels, radius 2
    // gives 25. With the centre pixel included, the divisor below is at least 1 even for radius 0.
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx, ++all)
        hits += test(p.AtScreen(static_cast<int>(at.x) + dx, static_cast<int>(at.y) + dy)) ? 1 : 0;
    return static_cast<float>(hits) / static_cast<float>(all);
  }
  // Rows of the picture holding at least one pixel that passes `test`, over columns [x0, x1).
  static int Rows(const Picture& p, int x0, int x1, const std::function<bool(Picture::Pixel)>& test) {
    int rows = 0;
    for (int y = 0; y < p.height; ++y) {
      bool any = false;
      // Stops at the first hit, so a row counts once however many pixels pass. Rows without a hit
      // are left out, so the result is not the distance from top to bottom if the shape has gaps.
      for (int x = x0; x < x1 && !any; ++x) any = test(p.AtScreen(x, y));
      rows += any ? 1 : 0;
    }
    return rows;
  }

  testing_support::TestWorld world_;
  std::unique_ptr<app::RunDisplay> display_;
  std::unique_ptr<scenes::MatchWatch> watch_ = std::make_unique<scenes::MatchWatch>();
  // Frames run so far, which is also the index of the next frame to run.
  int frames_ = 0;
};

}  // namespace

// The pictures at frames 50, 80 and 200 fall before the first stroke at frame 60, during it, and
// before the second stroke at 240, so the last one shows the result of a single stroke.
TEST_F(MatchPictures, BeforeDuringAndAfterTheSlice) {
  Start(kStrokes);

  // Before the hit: the enemy's skin covers its projected body.
  Picture before = DrawAt(50);
  ASSERT_EQ(before.width, kWidth);
  for (const char* bone : {"enemy Root/Dollrig/Pelvis", "enemy Root/Dollrig/Chest", "enemy Root/Dollrig/Head"}) {
    SceneObject* o = Find(bone);
    ASSERT_NE(o, nullptr) << bone;
    // Of the 49 pixels sampled, at least 40 must be red, which leaves room for shading or an edge.
    EXPECT_GT(Share(before, Project(o->transform().Position()), 3, Reddish), 0.8f) << bone;
  }
  // The bodies are closed meshes: drawn without their back faces.
  EXPECT_GT(display_->Renderer().LastFrame().culledDraws, 0);

  // During the stroke: the ribbon's pixels lie along the recorded path.
  Picture during = DrawAt(80);
  const RayTouchCode& touch = Find("GameCode")->RequireComponent<RayTouchCode>();
  // The loop below skips the first and last points. With 4 points there are 2 left and 2 * 8 / 10
  // = 1 must match; with only 2 points the threshold would be 0 and the check would pass on
  // nothing.
  ASSERT_GE(touch.point, 4);
  int along = 0;
  for (int i = 1; i < touch.point - 1; ++i)
    along += Share(during, Project(touch.point_array[static_cast<size_t>(i)]), 2, Whitish) > 0.5f ? 1 : 0;
  // Integer arithmetic rounds the four fifths down: 12 points leave 10 inner ones, of which 8 must
  // be white; 5 points leave 3, of which 2 must be.
  EXPECT_GE(along, (touch.point - 2) * 8 / 10) << "of " << touch.point - 2 << " ribbon points";

  // After the slice: the halves lie apart with background between them, in
  // the stage's dead colour.
  Picture after = DrawAt(200);
  // Stops here if the slice has not happened, since the halves looked up next are dereferenced
  // without a null check.
  ASSERT_TRUE(watch_->Progress().Done()) << watch_->Describe();
  const Vec3 a = Find("[Cutterd]human0/Split Object 0")->RequireComponent<MeshRenderer>().bounds().center;
  const Vec3 b = Find("[Cutterd]human1/Split Object 1")->RequireComponent<MeshRenderer>().bounds().center;
  const Vec2 pa = Project(a), pb = Project(b);
  EXPECT_GT((pa - pb).Magnitude(), 40.0f);
  // Samples the 19 inner points that cut the line between the centres into 20 equal steps, and
  // counts those that are not blue. One such point is enough.
  int gap = 0;
  for (int k = 1; k < 20; ++k)
    gap += Bluish(after.AtScreen(static_cast<int>(pa.x + (pb.x - pa.x) * k / 20.0f),
                                 static_cast<int>(pa.y + (pb.y - pa.y) * k / 20.0f)))
               ? 0
               : 1;
  EXPECT_GT(gap, 0) << "no background between the halves";
  // Around the centres, not at them: a half's middle may be in its own shade
  // or behind the player.
  EXPECT_GT(Share(after, pa, 8, Bluish) + Share(after, pb, 8, Bluish), 0.0f);
  // Every second pixel both ways gives 270 * 480 = 129600 samples, so 400 hits stand for roughly
  // 1600 pixels of the full picture.
  int blue = 0;
  for (int y = 0; y < after.height; y += 2)
    for (int x = 0; x < after.width; x += 2) blue += Bluish(after.AtScreen(x, y)) ? 1 : 0;
  EXPECT_GT(blue, 400) << "the dead colour is not on screen";
}

TEST_F(MatchPictures, ButtonLabelsAreDrawnInsideTheButtons) {
  Start("0f mode touch\n");
  const Picture p = DrawAt(30);
  const MainCode& main = Find("MainCode")->RequireComponent<MainCode>();
  for (const Ref<SceneObject>* button :
       {&main.objectUIButtonDebug0, &main.objectUIButtonDebug1, &main.objectUIButtonDebug2, &main.objectUIButtonDebug3,
        &main.objectUIButtonDebug4}) {
    const Rect r = (*button)->RequireComponent<RectTransform>().ScreenRect();
    int text = 0, face = 0;
    // The 2-pixel inset keeps the button's border and rounding at its edges out of both counts.
    for (int y = static_cast<int>(r.YMin()) + 2; y < static_cast<int>(r.YMax()) - 2; ++y)
      for (int x = static_cast<int>(r.XMin()) + 2; x < static_cast<int>(r.XMax()) - 2; ++x) {
        const Picture::Pixel px = p.AtScreen(x, y);
        text += Whitish(px) ? 1 : 0;
        // Blue is not tested, so a dark blue face counts as well as a black one. Blended pixels at
        // letter edges may count as neither text nor face.
        face += px.r < 90 && px.g < 90 ? 1 : 0;
      }
    EXPECT_GT(text, 60) << (*button)->Name();
    // More face than text rules out a button that is simply filled with white.
    EXPECT_GT(face, text) << (*button)->Name();
  }
}

TEST_F(MatchPictures, ZoomLevelsShowTheEnemyAtDifferentHeights) {
  int heights[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    Start("0f mode touch\n", i == 0 ? 0 : 2);
    const Picture p = DrawAt(40);
    const Vec2 pelvis = Project(Find("enemy Root/Dollrig/Pelvis")->transform().Position());
    // Only a band of 120 columns centred on the pelvis is searched, so red elsewhere on the screen
    // does not add to the height.
    heights[i] = Rows(p, static_cast<int>(pelvis.x) - 60, static_cast<int>(pelvis.x) + 60, Reddish);
    TearDown();
    // The first round leaves this at 41; without the reset, the second DrawAt(40) would step no
    // frames and draw the scene as it was just loaded.
    frames_ = 0;
    watch_ = std::make_unique<scenes::MatchWatch>();
  }
  EXPECT_GT(heights[0], 100);
  EXPECT_GT(heights[0], heights[1] + 20) << "zoom 2 should show the enemy smaller";
}

// A player's run drawn offscreen: the consent prompt waits for its button,
// then a click on the wall button restarts the match through "change" with
// the wall on.
TEST(WindowedRun, WallButtonClickRestartsThroughChangeWithTheWallOn) {
  const std::string script = ::testing::TempDir() + "ragslice-wall-click.txt";
  const std::string picture = ::testing::TempDir() + "ragslice-wall-click.png";
  {
    // The enclosing braces close the stream, so the script is fully on disk before the run reads
    // it.
    std::ofstream out(script);
    out << "#! interactive\n"
           "0f mode touch\n"
           "40f tap \"ConsentCanvas/Panel/Accept\"\n"
           "120f tap \"Canvas/ViewArea/DebugPanel/ButtonDebug3\"\n"
           "180f end\n";
  }
  core::LogCapture log;
  app::RunOptions options;
  options.scriptPath = script;
  options.prefsPath = ":memory:";
  // Frames 0 to 180, so the script's last line at frame 180 is still reached.
  options.frames = 181;
  options.display.width = kWidth;
  options.display.height = kHeight;
  options.display.lastPicture = picture;
  const app::RunSummary summary = app::RunHeadless(options);
  EXPECT_EQ(summary.scene, "game 1");
  EXPECT_EQ(summary.data_wall, 1);
  const int shown = log.IndexOf("[consent] prompt shown");
  const int accepted = log.IndexOf("[consent] accepted");
  ASSERT_GE(shown, 0);
  ASSERT_GT(accepted, shown);
  const int firstMatch = log.IndexOf("scene \"game 1\" loaded");
  // Each search starts from the previous find. The one for the second "game 1" starts at the
  // "change" line, so it cannot match the first load again.
  const int change = log.IndexOf("scene \"change\" loaded", firstMatch);
  ASSERT_GT(firstMatch, accepted);
  ASSERT_GT(change, firstMatch);
  EXPECT_GT(log.IndexOf("scene \"game 1\" loaded", change), change);
  EXPECT_TRUE(std::filesystem::exists(picture));
  std::filesystem::remove(script);
  std::filesystem::remove(picture);
}

// A player's run, recorded, replays headless to the same log: the recording
// carries the screen, the on-screen consent and the preferences it started
// from, even after the store has moved on.
TEST(WindowedRun, RecordingReplaysHeadlessFromTheSameStartingState) {
  const std::string dir = ::testing::TempDir();
  const std::string script = dir + "ragslice-player.txt", recording = dir + "ragslice-player.rec",
                    prefs = dir + "ragslice-player.db";
  std::filesystem::remove(prefs);
  {
    std::ofstream out(script);
    out << "#! interactive\n"
           "0f mode touch\n"
           "40f tap \"ConsentCanvas/Panel/Accept\"\n"
           "100f drag 0.5s 362.5 517 270 517 177.5 517\n"
           "260f end\n";
  }
  ASSERT_TRUE(core::Prefs::Open(prefs));
  core::Prefs::SetInt("check", 1);
  core::Prefs::SetInt("data_stage", 4);
  // Closed so that the run can open the same file itself and start from these values.
  core::Prefs::Close();

  // Each call has its own LogCapture, so the returned texts belong to that run alone. Only the
  // first run records and draws; the replay is given no screen size.
  auto run = [&](const std::string& input, bool record, bool draw) {
    core::LogCapture log;
    app::RunOptions options;
    options.scriptPath = input;
    options.prefsPath = prefs;
    options.frames = 261;
    if (record) options.recordPath = recording;
    if (draw) {
      options.display.width = kWidth;
      options.display.height = kHeight;
      options.display.picturesAt.emplace_back(150, dir + "ragslice-player.png");
    }
    const app::RunSummary summary = app::RunHeadless(options);
    // Holds for the replay too, although the store says 6 by then, so the 4 can only come from the
    // recording.
    EXPECT_EQ(summary.data_stage, 4);
    return log.Texts();
  };
  const std::vector<std::string> played = run(script, true, true);
  ASSERT_TRUE(core::Prefs::Open(prefs));
  core::Prefs::SetInt("data_stage", 6);  // the store moved on since
  // Keeps the replay from leaning on an answer left in the store by the first run.
  core::Prefs::DeleteKey("consent_answer");
  core::Prefs::Close();
  const std::vector<std::string> replayed = run(recording, false, false);
  EXPECT_EQ(played, replayed);
  // Equal logs alone would also pass if neither run had got past the prompt.
  EXPECT_NE(std::find(played.begin(), played.end(), "[consent] accepted"), played.end());
  for (const std::string& f : {script, recording, prefs, dir + "ragslice-player.png"}) std::filesystem::remove(f);
}

// The ad stand-ins show where real ads would be, labelled as placeholders.
TEST_F(MatchPictures, AdPlaceholdersShowWhereTheAdsAre) {
  Start("0f mode touch\n");
  const Picture none = DrawAt(50);
  auto framed = [](Picture::Pixel p) { return p.r > 200 && p.g > 150 && p.b < 90; };  // the placeholders' yellow
  auto countIn = [&](const Picture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += framed(p.AtScreen(x, y)) ? 1 : 0;
    return n;
  };
  // With no such yellow anywhere beforehand, what is counted later can be put down to the
  // placeholders.
  EXPECT_EQ(countIn(none, 0, 0, kWidth, kHeight), 0);
  MaxCode* max = FindObjectOfType<MaxCode>(true);
  ASSERT_NE(max, nullptr);
  max->banner_show();
  max->mrec_show();
  // Two more frames, 51 and 52, run between the calls above and this picture.
  const Picture ads = DrawAt(52);
  EXPECT_GT(countIn(ads, 0, 0, kWidth, kHeight / 10), 100) << "no banner at the bottom";
  // The box spans x 135 to 405 and y 360 to 600, centred on the screen's middle at (270, 480).
  EXPECT_GT(countIn(ads, kWidth / 4, kHeight * 3 / 8, kWidth * 3 / 4, kHeight * 5 / 8), 100) << "no centred mrec";
}

// A kit's scene gets its picture through the same run as the match.
TEST(KitScenePicture, ASceneRunWritesItsLastFrame) {
  const std::string picture = ::testing::TempDir() + "ragslice-kit.png";
  scenes::KitScene scene;
  scene.name = "red box";
  scene.frames = 3;
  scene.build = [] {
    SceneObject& camera = CreateObject("Main Camera");
    camera.transform().SetPosition({0, 0, -3});
    camera.AddComponent<Camera>();
    SceneObject& box = CreateObject("Box");
    box.AddComponent<MeshFilter>().SetSharedMesh(std::make_shared<MeshData>(MeshCutter::ProceduralMesh::Cube(1, 1)));
    auto material = std::make_shared<Material>("Red");
    material->SetColor({0.9f, 0.05f, 0.05f, 1});
    box.AddComponent<MeshRenderer>().SetSharedMaterials({material});
  };
  scene.outcome = [] { return scenes::SceneOutcome{"drawn", true}; };
  app::RunOptions options;
  options.prefsPath = ":memory:";
  options.display.width = 64;
  options.display.height = 64;
  options.display.lastPicture = picture;
  EXPECT_TRUE(app::RunKitScene(scene, options).outcome.ok);
  int w = 0, h = 0, channels = 0;
  // The final 4 makes stb_image return four bytes a pixel whatever the file holds; channels
  // receives the file's own count. The buffer must be released with stbi_image_free.
  unsigned char* pixels = stbi_load(picture.c_str(), &w, &h, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 64);
  // Row 32, column 32: (32 * 64 + 32) * 4 = byte 8320, the red value of a pixel in the middle,
  // where the box is.
  const unsigned char* centre = pixels + (32 * 64 + 32) * 4;
  EXPECT_GT(centre[0], 100);
  EXPECT_LT(centre[1], 60);
  stbi_image_free(pixels);
  std::filesystem::remove(picture);
}

// A picture that was asked for and not written fails the run, names the file
// and the reason, and leaves no partial file: a file already there keeps its
// old content, and nothing else appears beside it.
TEST(KitScenePicture, APictureThatCannotBeWrittenIsAnErrorAndLeavesNoPartialFile) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running side by side out of each other's folder, which
  // matters because its entries are counted below.
  const fs::path folder = fs::path(::testing::TempDir()) / ("ragslice-pictures-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path old = folder / "old.png";
  struct Case {
    const char* name;
    std::function<void(app::DisplayOptions&)> ask;
    std::string error;
    // In bytes; cases that leave it out run without a limit.
    rlim_t sizeLimit = RLIM_INFINITY;
  };
  const Case cases[] = {
      {"full device", [](app::DisplayOptions& d) { d.lastPicture = "/dev/full"; },
       "cannot write the picture /dev/full: No space left on device"},
      {"missing folder", [&](app::DisplayOptions& d) { d.lastPicture = (folder / "none" / "x.png").string(); },
       "no folder " + (folder / "none").string()},
      {"file-size limit", [&](app::DisplayOptions& d) { d.lastPicture = old.string(); },
       "cannot write the picture " + old.string() + ": File too large", 64},
      {"frame past the end",
       [&](app::DisplayOptions& d) {
         // The run has frames 0 to 2, so 3 is the first one it never reaches. Two requests check
         // that the message lists each missing picture.
         d.picturesAt = {{3, old.string()}, {40, old.string()}};
       },
       "the run ended after 3 frames; no picture of frame 3 (" + old.string() + "), frame 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(old) << "old"; }
    scenes::KitScene scene;
    scene.name = "picture";
    scene.frames = 3;
    scene.build = [] { CreateObject("Main Camera").AddComponent<Camera>(); };
    scene.outcome = [] { return scenes::SceneOutcome{"drawn", true}; };
    app::RunOptions options;
    options.prefsPath = ":memory:";
    options.display.width = 64;
    options.display.height = 64;
    c.ask(options.display);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // By default this signal ends the process. Ignored, the oversized write fails with an error
    // instead, which is the "File too large" the case expects.
    const auto disposition = std::signal(SIGXFSZ, SIG_IGN);  // as ragslice does
    rlimit limited = before;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard
    // limit again. The limit covers the whole process, so it is put back right after the run,
    // before any check can write output.
    limited.rlim_cur = c.sizeLimit;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    std::string error;
    try {
      app::RunKitScene(scene, options);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, disposition);
    // If nothing was thrown, error is still empty and this fails, so a run that wrongly succeeds
    // is caught.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    std::ifstream in(old);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    // Counts the folder's entries: old.png alone gives 1, and a leftover temporary file would make
    // it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // The run must let go of its input source even when it ends in an exception.
    EXPECT_EQ(Input::Source(), nullptr);
  }
  fs::remove_all(folder);
}
