#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Run.h"
#include "core/engine/Engine.h"
#include "core/input/Input.h"
#include "core/input/InputScript.h"
#include "core/input/RecordingInputSource.h"
#include "core/log/Log.h"
#include "core/services/Prefs.h"
#include "scenes/KitScene.h"

namespace {

namespace fs = std::filesystem;

/// A fresh directory under the system's temp directory, removed afterwards.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("ragslice-app-" + std::to_string(::getpid()) + "-" + std::to_string(next_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  static inline int next_ = 0;
  fs::path path_;
};

class RunTest : public ::testing::Test {
 protected:
  RunTest() { core::Log::SetStderrEnabled(false); }
  ~RunTest() override { core::Log::SetStderrEnabled(true); }

  // Runs the command line with these arguments (the program name is added).
  static int RunMain(std::vector<std::string> args) {
    args.insert(args.begin(), "ragslice");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return app::Main(static_cast<int>(argv.size()), argv.data());
  }

  // The settings store's lines of `log`, in order.
  static std::vector<std::string> DataLines(const core::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& text : log.Texts())
      if (text.rfind("=== ", 0) == 0) out.push_back(text);
    return out;
  }

  TempDir dir;
};

}  // namespace

TEST_F(RunTest, FirstRunResetsAndLaterRunsContinueOnTheSameFile) {
  const std::string prefs = (dir / "p.db").string();
  {
    core::LogCapture log;
    ASSERT_EQ(RunMain({"--prefs", prefs, "--frames", "30"}), 0);
    EXPECT_EQ(DataLines(log), (std::vector<std::string>{"=== RESET DATA ===", "=== SAVE DATA ==="}));
  }
  {
    core::LogCapture log;
    ASSERT_EQ(RunMain({"--prefs", prefs, "--frames", "30"}), 0);
    EXPECT_EQ(DataLines(log), (std::vector<std::string>{"=== CONTINUE DATA ===", "=== SAVE DATA ==="}));
  }
  ASSERT_TRUE(core::Prefs::Open(prefs));
  EXPECT_EQ(core::Prefs::GetInt("check"), 1);
  core::Prefs::Close();
}

TEST_F(RunTest, TappingNextStageMakesTheNextRunStartWithStageOne) {
  const std::string prefs = (dir / "p.db").string();
  const fs::path script = dir / "next-stage.txt";
  {
    std::ofstream out(script);
    out << "# press the next-stage debug button once the match runs\n40f tap ButtonDebug1\n";
  }
  core::LogCapture log;
  app::RunOptions options;
  options.prefsPath = prefs;
  options.scriptPath = script.string();
  options.frames = 120;
  const app::RunSummary first = app::RunHeadless(options);
  EXPECT_EQ(first.frames, 120);
  EXPECT_EQ(first.scene, "game 1");  // back in the match after "change"
  EXPECT_EQ(first.data_stage, 1);
  EXPECT_EQ(DataLines(log), (std::vector<std::string>{"=== RESET DATA ===", "=== SAVE DATA ===", "=== SAVE DATA ==="}));

  log.Clear();
  options.scriptPath.clear();
  options.frames = 30;
  const app::RunSummary second = app::RunHeadless(options);
  EXPECT_EQ(DataLines(log), (std::vector<std::string>{"=== CONTINUE DATA ===", "=== SAVE DATA ==="}));
  EXPECT_EQ(second.data_stage, 1);
}

TEST_F(RunTest, UnreadableOrMalformedScriptsStopTheRunWithTheirReason) {
  const fs::path bad = dir / "bad.txt";
  {
    std::ofstream out(bad);
    out << "0f tap ButtonDebug1\n5f wiggle\n";
  }
  app::RunOptions options;
  options.prefsPath = (dir / "untouched.db").string();
  options.scriptPath = bad.string();
  try {
    app::RunHeadless(options);
    ADD_FAILURE() << "no error for a malformed script";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir / "untouched.db"));  // nothing was run
  EXPECT_NE(RunMain({"--script", (dir / "absent.txt").string(), "--prefs", ":memory:"}), 0);
  EXPECT_NE(RunMain({"--script", bad.string(), "--prefs", ":memory:"}), 0);
}

TEST_F(RunTest, RunReachesTheMatchWithTheRunWideObject) {
  core::LogCapture log;
  app::RunOptions options;
  options.prefsPath = ":memory:";
  options.frames = 30;
  const app::RunSummary summary = app::RunHeadless(options);
  EXPECT_EQ(summary.frames, 30);
  EXPECT_EQ(summary.scene, "game 1");
  EXPECT_TRUE(summary.mainCodeFound);
  for (const auto& line : log.Lines()) EXPECT_NE(line.level, core::LogLevel::Error) << line.text;
}

TEST_F(RunTest, BadArgumentsExitNonZero) {
  const std::vector<std::vector<std::string>> cases = {
      {"--frames", "x"}, {"--frames", "-3"}, {"--frames"}, {"--seed", "-1"}, {"--seed", "many"}, {"--bogus"}, {"extra"},
  };
  for (const auto& args : cases) EXPECT_NE(RunMain(args), 0) << args.front();
}

// Stores that are not ours or not sound: the run reports it once, plays on
// with fresh settings, and leaves the file as it was.
TEST_F(RunTest, AnUnusablePrefsFileIsLeftAloneAndTheRunGoesOn) {
  const fs::path text = dir / "not-a-db";
  {
    std::ofstream out(text);
    out << "plain text, not a database";
  }
  // Our table's name in another shape once kept the match from leaving the consent scene.
  const fs::path shaped = dir / "other-shape.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(shaped.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE prefs (name TEXT, data BLOB); PRAGMA user_version = 1", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  for (const fs::path& prefs : {text, shaped}) {
    SCOPED_TRACE(prefs.string());
    std::ifstream before(prefs, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(before)), {});
    core::LogCapture log;
    EXPECT_EQ(RunMain({"--prefs", prefs.string()}), 0) << "the match is played and won";
    EXPECT_EQ(DataLines(log), (std::vector<std::string>{"=== RESET DATA ===", "=== SAVE DATA ==="}));
    int reports = 0;
    for (const auto& line : log.Lines())
      if (line.level == core::LogLevel::Error)
        reports += line.text.starts_with("could not open preferences ") ? 1 : 100;
    EXPECT_EQ(reports, 1);
    std::ifstream after(prefs, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), bytes);
  }
  // A chosen path in a missing directory: said in one line, nothing created.
  core::LogCapture log;
  EXPECT_EQ(RunMain({"--prefs", (dir / "missing" / "p.db").string(), "--frames", "5"}), 0);
  EXPECT_FALSE(fs::exists(dir / "missing"));
  ASSERT_FALSE(log.Texts().empty());
  EXPECT_NE(log.Texts()[0].find("does not exist"), std::string::npos) << log.Texts()[0];
}

// --script takes a regular file only: anything else ends the run at once, exit 2.
TEST_F(RunTest, ScriptThatIsNotARegularFileIsRefused) {
  const fs::path fifo = dir / "script.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo.string(), std::string("/dev/zero"), (dir / "").string()})
    EXPECT_EQ(RunMain({"--script", path, "--prefs", ":memory:"}), 2) << path;
}

// A recorded run ends on its last frame, so replaying the recording lasts as
// long as the run it recorded (and the next recording as long again).
TEST_F(RunTest, RecordingOfARunAtItsTimeLimitReplaysForTheSameFrames) {
  core::RecordingInputSource recorder(nullptr);
  std::vector<core::InputEvent> events;
  for (int i = 0; i < app::kMatchTimeLimitFrames + 37; ++i) recorder.Poll(events);
  const core::InputScript recorded = recorder.Recorded();
  EXPECT_EQ(app::MatchFrameLimit(recorded), app::kMatchTimeLimitFrames + 37);
  EXPECT_EQ(app::MatchFrameLimit(core::ParseInputScript("0f end")), app::kMatchTimeLimitFrames);
  // Without an end, the tail follows the last event.
  EXPECT_EQ(app::MatchFrameLimit(core::ParseInputScript("1300f tap Canvas/A")), 1301 + 1 + app::kScriptTailFrames);
}

// The whole run repeats: the built-in match recorded, then replayed from the
// recording, gives the same log line for line and the same result.
TEST_F(RunTest, RecordedMatchReplaysToTheSameLog) {
  const std::string recording = (dir / "match.txt").string();
  app::RunOptions options;
  options.prefsPath = ":memory:";
  options.recordPath = recording;
  std::vector<std::string> first, second;
  app::RunSummary a, b;
  {
    core::LogCapture log;
    a = app::RunHeadless(options);
    first = log.Texts();
  }
  options.recordPath.clear();
  options.scriptPath = recording;
  {
    core::LogCapture log;
    b = app::RunHeadless(options);
    second = log.Texts();
  }
  ASSERT_TRUE(a.match.Sliced()) << a.matchText;
  EXPECT_EQ(first, second);
  EXPECT_EQ(a.matchText, b.matchText);
  EXPECT_EQ(a.frames, b.frames);
}

// A played game goes on after the halves are dressed: its replay without
// --frames plays to the recorded end, not to the dressing, and so reads the
// same summary. A hand-written "end" ends a kit scene's run the same way.
TEST_F(RunTest, ReplayWithoutFramesStopsAtTheRecordedEnd) {
  const std::string recording = (dir / "played.txt").string();
  app::RunOptions options;
  options.prefsPath = ":memory:";
  options.recordPath = recording;
  options.frames = 300;  // well past the dressing, as a player who watches the halves
  const app::RunSummary played = app::RunHeadless(options);
  ASSERT_TRUE(played.match.Done()) << played.matchText;
  ASSERT_LT(*played.match.dressedFrame, 300);

  options.recordPath.clear();
  options.frames.reset();
  options.scriptPath = recording;
  const app::RunSummary replayed = app::RunHeadless(options);
  EXPECT_EQ(replayed.frames, 300);
  EXPECT_EQ(app::FormatSummary(replayed), app::FormatSummary(played));

  const std::string ended = (dir / "ended.txt").string();
  std::ofstream(ended) << "0f mode mouse\n3f press 100 100\n5f release\n40f end\n";
  scenes::KitScene scene;
  scene.name = "test kit";
  scene.build = [] {};
  scene.frames = 100;
  scene.finished = [] { return true; };  // would end the run after its first frame
  scene.outcome = [] { return scenes::SceneOutcome{"ran", true}; };
  options.scriptPath = ended;
  EXPECT_EQ(app::RunKitScene(scene, options).frames, 41);
}

// A kit scene run: its own input script drives it, `finished` ends it early,
// and its outcome is read while the scene still exists.
TEST_F(RunTest, KitSceneRunsItsScriptAndReportsItsOutcome) {
  int pressesSeen = 0, framesSeen = 0;
  scenes::KitScene scene;
  scene.name = "test kit";
  scene.build = [] { core::CreateObject("probe"); };
  scene.frames = 100;
  scene.script = "0f mode mouse\n3f press 100 100\n5f release\n";
  scene.finished = [&] {
    if (core::Input::GetMouseButtonDown(0)) ++pressesSeen;
    return ++framesSeen == 10;
  };
  scene.outcome = [] { return scenes::SceneOutcome{core::Find("probe") ? "probe alive" : "probe gone", true}; };

  app::RunOptions options;
  options.prefsPath = ":memory:";
  const app::RunSummary summary = app::RunKitScene(scene, options);
  EXPECT_EQ(summary.frames, 10);
  EXPECT_EQ(app::FormatSummary(summary), "probe alive");
  EXPECT_EQ(pressesSeen, 1);

  options.frames = 20;  // --frames runs exactly that long
  framesSeen = 0;
  EXPECT_EQ(app::RunKitScene(scene, options).frames, 20);
}

TEST_F(RunTest, SceneOptionsListTheScenesAndRefuseUnknownOnes) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunMain({"--list-scenes"}), 0);
  const std::string listing = testing::internal::GetCapturedStdout();
  EXPECT_EQ(listing.rfind("intro ", 0), 0u) << listing;
  for (const scenes::KitScene& scene : scenes::KitScenes())
    EXPECT_NE(listing.find("\n" + scene.name + " "), std::string::npos) << scene.name;

  testing::internal::CaptureStderr();
  EXPECT_EQ(RunMain({"--scene", "no such scene", "--prefs", ":memory:"}), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown scene 'no such scene'"), std::string::npos);
}

// Every size --size takes plays the same match: the panels shrink with the
// screen and never cover the arena, the camera keeps the arena in view, and
// the built-in strokes land on the same places of it.
TEST_F(RunTest, TheMatchSlicesAtEverySizeTheOptionTakes) {
  const struct {
    int width, height;
  } sizes[] = {{1, 1},     {1, 8192},  {8192, 1},    {50, 50},     {108, 192},   {215, 383},
               {216, 384}, {540, 960}, {1080, 1920}, {1920, 1080}, {1080, 2400}, {8192, 8192}};
  std::string reference;
  for (const auto& s : sizes) {
    app::RunOptions options;
    options.prefsPath = ":memory:";
    options.display.width = s.width;
    options.display.height = s.height;
    const app::RunSummary summary = app::RunHeadless(options);
    EXPECT_TRUE(summary.match.Done()) << s.width << "x" << s.height << ": " << summary.matchText;
    if (reference.empty()) reference = summary.matchText;
    EXPECT_EQ(summary.matchText, reference) << s.width << "x" << s.height;
  }
}

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

scenes::KitScene TinyScene() {
  scenes::KitScene scene;
  scene.name = "tiny";
  scene.build = [] { core::CreateObject("probe"); };
  scene.frames = 12;
  scene.script = "0f mode mouse\n3f press 100 100\n5f release\n";
  scene.outcome = [] { return scenes::SceneOutcome{"tiny", true}; };
  return scene;
}

}  // namespace

// The recording is on disk as the run goes: a run killed after frame 8 has
// kept everything played up to it.
TEST_F(RunTest, RecordingIsWrittenAsTheRunGoes) {
  const fs::path recording = dir / "live.txt";
  scenes::KitScene scene = TinyScene();
  std::string midRun;
  int frames = 0;
  scene.finished = [&] {
    if (++frames == 8) midRun = ReadAll(recording);
    return false;
  };
  app::RunOptions options;
  options.prefsPath = ":memory:";
  options.recordPath = recording.string();
  app::RunKitScene(scene, options);
  EXPECT_NE(midRun.find("#! screen "), std::string::npos) << midRun;
  EXPECT_NE(midRun.find("3f press 100 100\n5f release\n"), std::string::npos) << midRun;
  EXPECT_EQ(midRun.find(" end"), std::string::npos) << midRun;
  const std::string whole = ReadAll(recording);
  EXPECT_EQ(whole.rfind(midRun, 0), 0u);
  EXPECT_TRUE(whole.ends_with("11f end\n")) << whole;
}

// A recording that cannot be written fails the run before anything is played,
// and whatever way a run fails, the engine lets go of its recorder (which
// otherwise outlived the input state at exit).
TEST_F(RunTest, UnwritableRecordingFailsBeforeTheRunAndLeavesNothingHooked) {
  for (const std::string& path : {std::string("/dev/full"), (dir / "missing" / "r.txt").string()}) {
    core::LogCapture log;
    EXPECT_EQ(RunMain({"--prefs", ":memory:", "--frames", "30", "--record", path}), 2) << path;
    EXPECT_FALSE(log.Contains("scene \"intro\" loaded")) << path;
    EXPECT_EQ(core::Input::Source(), nullptr) << path;
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));

  // Failing mid-run (here the scene's own end check throws): the recording
  // keeps what was played, and nothing stays hooked.
  const fs::path recording = dir / "failed.txt";
  scenes::KitScene scene = TinyScene();
  int frames = 0;
  scene.finished = [&]() -> bool {
    if (++frames == 7) throw std::runtime_error("scene check failed");
    return false;
  };
  app::RunOptions options;
  options.prefsPath = ":memory:";
  options.recordPath = recording.string();
  EXPECT_THROW(app::RunKitScene(scene, options), std::runtime_error);
  EXPECT_EQ(core::Input::Source(), nullptr);
  EXPECT_NE(ReadAll(recording).find("5f release\n"), std::string::npos);
}

// The page steps a run itself: frame by frame it must be the run the loop makes,
// log line for log line, ending on the same frame with the end seen once.
TEST_F(RunTest, ASessionSteppedFrameByFrameIsTheLoopsRun) {
  for (const std::string scene : {"intro", "blade"}) {
    app::RunOptions options;
    options.prefsPath = ":memory:";
    options.scene = scene;
    std::vector<std::string> loopLog, stepLog;
    std::string loopSummary, stepSummary;
    {
      core::LogCapture log;
      const app::RunSummary s =
          scene == "intro" ? app::RunHeadless(options) : app::RunKitScene(*scenes::FindKitScene(scene), options);
      loopSummary = app::FormatSummary(s);
      loopLog = log.Texts();
    }
    int ends = 0;
    {
      core::LogCapture log;
      app::RunSession session(options);
      while (session.Step(false)) ends += session.ReachedEnd() ? 1 : 0;
      const bool endedLast = session.ReachedEnd();
      stepSummary = app::FormatSummary(session.Finish());
      stepLog = log.Texts();
      EXPECT_TRUE(endedLast) << scene;
    }
    EXPECT_EQ(ends, 0) << scene << ": the end came before the last frame";
    EXPECT_EQ(stepSummary, loopSummary) << scene;
    EXPECT_EQ(stepLog, loopLog) << scene;
  }
  app::RunOptions unknown;
  unknown.scene = "no such scene";
  EXPECT_THROW(app::RunSession{unknown}, std::invalid_argument);
}

TEST_F(RunTest, DemoIsAWindowOption) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunMain({"--demo", "--prefs", ":memory:"}), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("--window"), std::string::npos);
}
