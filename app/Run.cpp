#include "app/Run.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "app/CutCommand.h"
#include "app/FramePacer.h"
#include "app/ShatterCommand.h"
#include "core/Startup.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/input/Input.h"
#include "core/input/InputScript.h"
#include "core/input/RecordingInputSource.h"
#include "core/input/ScriptedInputSource.h"
#include "core/log/Log.h"
#include "core/math/Random.h"
#include "core/services/Prefs.h"
#include "core/services/Settings.h"
#include "core/ui/Screen.h"
#include "cutting/Cutter.h"
#include "match/MainCode.h"
#include "platform/consent/ConsentPrompt.h"
#include "platform/sdk/AdMediation.h"
#include "platform/sdk/FillPlan.h"
#include "platform/sdk/Sdk.h"
#include "scenes/MatchWatch.h"
#include "scenes/Scenes.h"

namespace app {

namespace {

// A given path wins over the default one. With neither, the game still gets an open store, but one
// whose contents are gone once it is closed.
void OpenPrefs(const std::string& path) {
  if (!path.empty()) {
    core::Prefs::Open(path);
    return;
  }
  if (core::Prefs::DefaultPath().empty()) {
    core::Log::Warning("no home directory: preferences kept in memory for this run");
    core::Prefs::Open(":memory:");
    return;
  }
  core::Prefs::OpenDefault();
}

// A missing file earns a warning only when the user named it. The default file is optional, and
// without a default path the values built into Settings apply.
void LoadSettings(const std::string& path) {
  if (!path.empty()) {
    core::Settings::SetCurrent(core::Settings::Load(path, /*warnIfMissing=*/true));
    return;
  }
  const auto defaultPath = core::Settings::DefaultPath();
  core::Settings::SetCurrent(defaultPath.empty() ? core::Settings{} : core::Settings::Load(defaultPath));
}

// A count of frames: digits only, within int.
const CLI::Validator kFrameCount(
    [](std::string& text) -> std::string {
      int value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      // from_chars stops at the first character it cannot use and reports overflow, so "12x" fails
      // the end check and "99999999999" the error check. It does accept a minus sign, hence the
      // test for a negative value.
      if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        return "expected a whole number of frames (0 or more), got '" + text + "'";
      return {};
    },
    "");

// "WxH" with each side from 1 to kMaxSide pixels.
constexpr int kMaxSide = 8192;
// Splits at the first x: "540x960" gives 540 and 960, while "540x" fails on its empty second side
// and "1x2x3" on the x left over. The width may already be written when the height fails, so use
// the outputs only when the result is true.
bool ParseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  auto side = [](std::string_view s, int& out) {
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && error == std::errc() && end == s.data() + s.size() && out >= 1 && out <= kMaxSide;
  };
  const std::string_view all(text);
  return side(all.substr(0, x), width) && side(all.substr(x + 1), height);
}

const CLI::Validator kSize(
    [](std::string& text) -> std::string {
      int w = 0, h = 0;
      if (!ParseSize(text, w, h))
        return "expected WIDTHxHEIGHT in pixels (1 to " + std::to_string(kMaxSide) + " each), got '" + text + "'";
      return {};
    },
    "");

// Splits at the first colon, as Main does later, so the file name may contain more of them.
// "0:a.png" passes; ":a.png", "5:" and "-1:a.png" do not.
const CLI::Validator kPictureAt(
    [](std::string& text) -> std::string {
      const size_t colon = text.find(':');
      int frame = -1;
      if (colon != std::string::npos) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + colon, frame);
        if (colon > 0 && error == std::errc() && end == text.data() + colon && frame >= 0 && colon + 1 < text.size())
          return {};
      }
      return "expected N:FILE.png (a frame from 0 and a file), got '" + text + "'";
    },
    "");

// Reads the live scene, so it must be called before FinishRun resets the engine. Without a
// MainCode the data fields stay 0, and mainCodeFound tells that apart from real zeros.
RunSummary ReadSummary(int frames) {
  RunSummary summary;
  summary.frames = frames;
  summary.scene = core::SceneManager::ActiveSceneName();
  if (core::SceneObject* object = core::Find("MainCode"))
    if (const MainCode* mainCode = object->GetComponent<MainCode>()) {
      summary.mainCodeFound = true;
      summary.data_stage = mainCode->data_stage;
      summary.data_zoom = mainCode->data_zoom;
      summary.data_wall = mainCode->data_wall;
      summary.data_first_stop = mainCode->data_first_stop;
    }
  return summary;
}

// The --record file, written as the run goes: opened (emptied) before the
// run, so a path that cannot be written fails before anything is played, and
// flushed to the system after every frame, so a crash or kill keeps the input
// up to the last frame. Any failed write ends the run with an error.
class RecordingFile {
 public:
  explicit RecordingFile(std::string path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) Fail(errno);
  }
  ~RecordingFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  void Write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail(n < 0 ? errno : EIO);
      text.remove_prefix(static_cast<size_t>(n));
    }
  }
  void Close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) Fail(errno);
  }

 private:
  [[noreturn]] void Fail(int error) const {
    throw std::runtime_error(fmt::format("cannot write the recording {}: {}", path_, std::strerror(error)));
  }

  std::string path_;
  int fd_ = -1;
};

// The set-up every headless run shares: parses the input (options' script,
// else `builtinScript`) and the fill plan before touching anything, then
// resets the engine and installs input, seed, store, settings and scenes.
struct RunStart {
  std::shared_ptr<core::ScriptedInputSource> script;  // null when a player plays in the window
  std::shared_ptr<core::RecordingInputSource> recorder;
  std::unique_ptr<RecordingFile> recording;
  size_t resizesRecorded = 0;
  std::unique_ptr<RunDisplay> display;
  std::vector<RunDisplay::Resize> replayResizes;  // a recording's size changes, applied as it plays
  bool engineTaken = false;                       // the engine was reset for this run
  bool ended = false;                             // finished or abandoned
};

// Ends a run that failed part way: the engine lets go of the recorder and
// the display (nothing of the run outlives it), the store is closed.
void AbandonRun(RunStart& run) noexcept {
  if (run.ended) return;
  run.ended = true;
  try {
    if (run.engineTaken) {
      core::Input::SetSource(nullptr);
      core::Engine::Reset();
      core::Prefs::Close();
    }
  } catch (const std::exception& e) {
    core::Log::Error(fmt::format("while ending the failed run: {}", e.what()));
  }
  run.display.reset();
  run.recording.reset();
}

// Abandons the run unless it ended or the guard was disarmed.
struct RunGuard {
  RunStart& run;
  bool armed = true;  // false once someone else owns the run
  ~RunGuard() {
    if (armed) AbandonRun(run);
  }
};

// The state a run starts from that is not input: the screen, whether a
// player answers on screen, and the preferences the game reads. A recording
// carries it in lines the script parser reads as comments ("#! ..."), and a
// run of that script starts from it again, so a game played in a window
// replays headless to the same log.
constexpr std::string_view kStateMark = "#! ";
// WriteRunState saves these keys and ApplyRecordedPrefs clears them before restoring, so the two
// stay in step through this list. Values are read with GetInt, so a key added here must hold an
// integer. A preference left out keeps the local store's value in a replay.
const char* const kRecordedPrefs[] = {"check",     "data_stage",      "data_zoom",
                                      "data_wall", "data_first_stop", consent::kAnswerKey};

struct RunState {
  int width = 0, height = 0;                // 0: not recorded
  std::vector<RunDisplay::Resize> resizes;  // the window's size changes, by frame
  bool interactive = false;
  std::vector<std::pair<std::string, int32_t>> prefs;
  bool hasPrefs = false;
};

// A separate pass over the script file that looks at marked lines only. A hand-written script
// without marks gives the default state, which changes nothing in StartRun. Unknown words and
// sizes out of range are skipped without an error.
RunState ReadRunState(const std::string& path) {
  RunState state;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    if (line.rfind(kStateMark, 0) != 0) continue;
    std::istringstream words(line.substr(kStateMark.size()));
    std::string what;
    words >> what;
    if (what == "screen") {
      int w = 0, h = 0;
      // Both sides are set together or not at all, so a width above 0 means that the whole size is
      // known.
      if (words >> w >> h && w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide) state.width = w, state.height = h;
    } else if (what == "resize") {
      int f = 0, w = 0, h = 0;
      if (words >> f >> w >> h && f >= 0 && w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide)
        state.resizes.push_back({f, w, h});
    } else if (what == "interactive") {
      state.interactive = true;
    } else if (what == "prefs") {
      state.hasPrefs = true;  // the keys below are the whole recorded state; others were absent
    } else if (what == "pref") {
      std::string key;
      int32_t value = 0;
      if (words >> key >> value) state.prefs.emplace_back(key, value);
    }
  }
  return state;
}

// Describes the globals as they are at the call, for example "#! screen 1080 1920". Absent
// preferences are left out rather than written as 0, so a replay can tell the two apart.
std::string WriteRunState(bool interactive) {
  std::string out = "# ragslice recording: the run's starting state, then its input\n";
  out += fmt::format("{}screen {} {}\n", kStateMark, core::Screen::Width(), core::Screen::Height());
  if (interactive) out += fmt::format("{}interactive\n", kStateMark);
  // Written even when no key follows: it tells a replay that the store had none of them, and that
  // its own must be cleared.
  out += fmt::format("{}prefs\n", kStateMark);
  for (const char* key : kRecordedPrefs)
    if (core::Prefs::HasKey(key)) out += fmt::format("{}pref {} {}\n", kStateMark, key, core::Prefs::GetInt(key));
  return out;
}

// Deletes first, so that a key absent from the recording is absent in the replay too: a local
// data_stage of 3 must not survive. Without a "prefs" line the store is left alone. The changes go
// to whichever store OpenPrefs opened.
void ApplyRecordedPrefs(const RunState& state) {
  if (!state.hasPrefs) return;
  for (const char* key : kRecordedPrefs) core::Prefs::DeleteKey(key);
  for (const auto& [key, value] : state.prefs) core::Prefs::SetInt(key, value);
}

// Built-in scripts press where things are on the headless screen; on another
// screen size the same points are scaled along.
void ScaleScript(core::InputScript& script, float sx, float sy) {
  // With a default screen of 1080 x 1920 and pictures at 540 x 960, both factors are 0.5 and a
  // press at (400, 1000) moves to (200, 500).
  for (core::ScriptCommand& c : script.commands)
    for (core::Vec2& p : c.points) p = {p.x * sx, p.y * sy};
}

// The match's camera keeps the headless screen's view in the middle of any
// screen, at the smaller of the two scales: strokes on the arena move with it.
void ScaleStrokes(core::InputScript& script) {
  const float w = static_cast<float>(core::Screen::Width()), h = static_cast<float>(core::Screen::Height());
  const float s = std::min(w / core::Screen::kDefaultWidth, h / core::Screen::kDefaultHeight);
  const core::Vec2 from{core::Screen::kDefaultWidth * 0.5f, core::Screen::kDefaultHeight * 0.5f};
  for (core::ScriptCommand& c : script.commands)
    for (core::Vec2& p : c.points) p = core::Vec2(w * 0.5f, h * 0.5f) + (p - from) * s;
}

enum class BuiltinInput { UiPresses, ArenaStrokes };

void StartRunIn(RunStart& run, const RunOptions& options, std::string_view builtinScript, BuiltinInput builtinInput);

RunStart StartRun(const RunOptions& options, std::string_view builtinScript,
                  BuiltinInput builtinInput = BuiltinInput::UiPresses) {
  RunStart run;
  try {
    StartRunIn(run, options, builtinScript, builtinInput);
  } catch (...) {
    AbandonRun(run);
    throw;
  }
  return run;
}

// Writes what the recorder took in since the last call, the window's size
// changes first.
void RecordFrames(RunStart& run) {
  if (!run.recording) return;
  std::string text;
  if (run.display)
    for (const auto& resizes = run.display->Resizes(); run.resizesRecorded < resizes.size(); ++run.resizesRecorded) {
      const RunDisplay::Resize& r = resizes[run.resizesRecorded];
      text += fmt::format("{}resize {} {} {}\n", kStateMark, r.frame, r.width, r.height);
    }
  text += run.recorder->TakeNewLines();
  if (!text.empty()) run.recording->Write(text);
}

// A picture into a folder that is not there would fail only after the run.
void CheckPictureFolders(const DisplayOptions& display) {
  std::vector<std::string> paths;
  if (!display.lastPicture.empty()) paths.push_back(display.lastPicture);
  for (const auto& [frame, path] : display.picturesAt) paths.push_back(path);
  for (const std::string& path : paths) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
      throw std::runtime_error(fmt::format("cannot write the picture {}: no folder {}", path, folder.string()));
  }
}

void StartRunIn(RunStart& run, const RunOptions& options, std::string_view builtinScript, BuiltinInput builtinInput) {
  core::StartEngine();
  // In a window the player plays, unless a script or the demo was asked to watch.
  const bool player = options.display.window && options.scriptPath.empty() && !options.demo;
  if (!options.scriptPath.empty()) run.script = core::ScriptedInputSource::FromFile(options.scriptPath);
  const RunState recorded = options.scriptPath.empty() ? RunState{} : ReadRunState(options.scriptPath);
  const bool interactive = player || recorded.interactive;
  DisplayOptions display = options.display;
  if (display.width == 0 && recorded.width > 0) {
    display.width = recorded.width;
    display.height = recorded.height;
  }
  core::InputScript builtin;
  if (!player && options.scriptPath.empty()) builtin = core::ParseInputScript(builtinScript);
  // Parsed before anything runs, so a bad plan changes nothing.
  const sdk::FillPlan fillPlan =
      options.adFillPlan.empty() ? sdk::FillPlan::AlwaysFill() : sdk::FillPlan::Parse(options.adFillPlan);
  // After the script is read (it may be the same file), before anything runs.
  if (!options.recordPath.empty()) run.recording = std::make_unique<RecordingFile>(options.recordPath);
  CheckPictureFolders(options.display);

  core::Engine::Reset();
  run.engineTaken = true;
  sdk::ResetAll();
  sdk::AdMediation::Instance().SetFillPlan(fillPlan);
  if (Draws(options)) run.display = OpenRunDisplay(display);
  // Headless, --size (or the recording's screen) is the screen the game lays out for.
  if (!run.display && display.width > 0) core::Screen::SetResolution(display.width, display.height);
  // Headless (pictures too) the cutters wait for last frame's cuts, so logs
  // repeat; a window never waits.
  MeshCutter::Cutter::SetWaitForWorker(!options.display.window);
  if (!player && options.scriptPath.empty()) {
    if (builtinInput == BuiltinInput::ArenaStrokes)
      ScaleStrokes(builtin);
    else
      ScaleScript(builtin, static_cast<float>(core::Screen::Width()) / core::Screen::kDefaultWidth,
                  static_cast<float>(core::Screen::Height()) / core::Screen::kDefaultHeight);
    run.script = std::make_shared<core::ScriptedInputSource>(std::move(builtin));
  }
  std::shared_ptr<core::InputSource> source = run.script;
  if (player) source = run.display->Input();
  if (!options.recordPath.empty()) {
    run.recorder = std::make_shared<core::RecordingInputSource>(source);
    core::Input::SetSource(run.recorder);
  } else {
    core::Input::SetSource(source);
  }
  core::Random::InitState(options.seed);
  OpenPrefs(options.prefsPath);
  ApplyRecordedPrefs(recorded);
  run.replayResizes = recorded.resizes;
  LoadSettings(options.settingsPath);
  scenes::RegisterAll({.interactive = interactive});
  if (run.recording) run.recording->Write(WriteRunState(interactive));
}

// The recording's end and the last pictures; a failure there abandons the run.
void FinishRun(RunStart& run) {
  if (run.ended) return;
  try {
    if (run.recording) {
      RecordFrames(run);
      run.recording->Write(run.recorder->EndLine());
      run.recording->Close();
    }
    if (run.display) run.display->Finish();
  } catch (...) {
    AbandonRun(run);
    throw;
  }
  run.ended = true;
  core::Engine::Reset();
  core::Prefs::Close();
  run.display.reset();
}

void Wait(double seconds) {
  if (seconds > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Runs frame `frame` (from 0); true when the player asked to quit.
// `beforeShow`, when given, runs between drawing the frame and showing it.
bool RunFrame(RunStart& run, int frame, bool behind, const std::function<void()>& beforeShow = {}) {
  RunDisplay* display = run.display.get();
  for (const RunDisplay::Resize& r : run.replayResizes)
    if (r.frame == frame) core::Screen::SetResolution(r.width, r.height);
  if (display) display->BeforeFrame(frame, behind);
  core::Engine::Frame();
  if (beforeShow) beforeShow();
  if (display) display->AfterFrame(frame);
  RecordFrames(run);
  return display && display->QuitRequested();
}

// Runs frames until `limit` or until `afterFrame` says stop. With a display
// each frame may be drawn and pictured; in a window frames keep to real time
// (a frame that is late is run but not drawn: game time never skips) and the
// player can quit.
int StepFrames(RunStart& run, int limit, const std::function<bool(int)>& afterFrame) {
  using Clock = std::chrono::steady_clock;
  const bool paced = run.display && run.display->IsWindow();
  const auto start = Clock::now();
  const auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  const FramePacer pacer(core::Engine::FrameTime());
  int frames = 0;
  while (frames < limit) {
    bool behind = false;
    if (paced) {
      // The desktop loop may wait; a loop that must yield runs pacer.Due frames per call instead.
      Wait(pacer.WaitFor(frames, since()));
      behind = pacer.Behind(frames, since());
    }
    // Shown when the next frame is due: presents keep an even pace whatever
    // this frame cost to draw (no wait when it is late).
    const bool quit = RunFrame(run, frames, behind, [&] {
      if (paced) Wait(pacer.WaitFor(frames + 1, since()));
    });
    ++frames;
    if (quit) break;
    if (!afterFrame(frames)) break;
  }
  return frames;
}

// A --script file that ends with "end" sets the run's length; built-in
// scripts keep their scene's own rule.
std::optional<int> RecordedEnd(const RunStart& run, const RunOptions& options) {
  if (options.frames || options.scriptPath.empty() || !run.script) return std::nullopt;
  return ScriptEndFrames(run.script->Script());
}

}  // namespace

int MatchFrameLimit(const core::InputScript& script) {
  const bool ended = ScriptEndFrames(script).has_value();
  return std::max(kMatchTimeLimitFrames, script.EndFrame() + 1 + (ended ? 0 : kScriptTailFrames));
}

std::optional<int> ScriptEndFrames(const core::InputScript& script) {
  if (script.commands.empty() || script.commands.back().op != core::ScriptOp::End) return std::nullopt;
  return script.EndFrame() + 1;
}

// Size and gizmos alone do not count: without a window or a picture they open no display.
bool Draws(const RunOptions& options) {
  const DisplayOptions& d = options.display;
  return d.window || !d.lastPicture.empty() || !d.picturesAt.empty();
}

RunSummary RunHeadless(const RunOptions& options) {
  RunStart run = StartRun(options, scenes::kBuiltinScript, BuiltinInput::ArenaStrokes);
  RunGuard guard{run};

  // --frames runs exactly that long; a player in a window plays until they
  // quit; otherwise the match ends once the cut halves wear their material,
  // or at the time limit.
  const bool player = !run.script;
  const std::optional<int> scriptEnd = RecordedEnd(run, options);
  const int limit = options.frames ? *options.frames
                    : scriptEnd    ? *scriptEnd
                    : player       ? std::numeric_limits<int>::max()
                                   : MatchFrameLimit(run.script->Script());
  scenes::MatchWatch watch;
  core::SceneManager::LoadSceneNow(scenes::kIntro);
  const int frames = StepFrames(run, limit, [&](int frame) {
    watch.AfterFrame(frame);
    return options.frames || scriptEnd || player || !watch.Progress().Done();
  });
  RunSummary summary = ReadSummary(frames);
  summary.match = watch.Progress();
  summary.matchText = watch.Describe();
  FinishRun(run);
  return summary;
}

RunSummary RunKitScene(const scenes::KitScene& scene, const RunOptions& options) {
  RunStart run = StartRun(options, scene.script);
  RunGuard guard{run};
  const bool player = !run.script;
  const std::optional<int> scriptEnd = RecordedEnd(run, options);
  const int limit = options.frames ? *options.frames
                    : scriptEnd    ? *scriptEnd
                    : player       ? std::numeric_limits<int>::max()
                                   : scene.frames;
  core::SceneManager::Register(scene.name, scene.build);  // the table's scenes are already; a caller's may not be
  core::SceneManager::LoadSceneNow(scene.name);
  const int frames = StepFrames(
      run, limit, [&](int) { return options.frames || scriptEnd || player || !(scene.finished && scene.finished()); });
  RunSummary summary;
  summary.frames = frames;
  summary.scene = core::SceneManager::ActiveSceneName();
  summary.kitScene = true;
  summary.outcome = scene.outcome();
  FinishRun(run);
  return summary;
}

struct RunSession::State {
  RunOptions options;
  const scenes::KitScene* kit = nullptr;  // null: the match
  RunStart run;
  scenes::MatchWatch watch;
  int limit = 0;
  std::optional<int> scriptEnd;  // a --script file's "end": the run stops there
  bool player = false;
  bool ended = false;  // the end held after the last frame
  bool finished = false;
};

RunSession::RunSession(const RunOptions& options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.options = options;
  if (!options.scene.empty() && options.scene != scenes::kIntro) {
    s.kit = scenes::FindKitScene(options.scene);
    if (!s.kit) throw std::invalid_argument("unknown scene '" + options.scene + "'");
  }
  s.run =
      s.kit ? StartRun(options, s.kit->script) : StartRun(options, scenes::kBuiltinScript, BuiltinInput::ArenaStrokes);
  RunGuard guard{s.run};  // until the session is set up
  s.player = !s.run.script;
  s.scriptEnd = RecordedEnd(s.run, options);
  s.limit = options.frames ? *options.frames
            : s.scriptEnd  ? *s.scriptEnd
            : s.player     ? std::numeric_limits<int>::max()
            : s.kit        ? s.kit->frames
                           : MatchFrameLimit(s.run.script->Script());
  if (s.kit) core::SceneManager::Register(s.kit->name, s.kit->build);
  core::SceneManager::LoadSceneNow(s.kit ? s.kit->name : std::string(scenes::kIntro));
  guard.armed = false;  // the session owns the run now
}

RunSession::~RunSession() {
  if (state_->finished) return;
  try {
    FinishRun(state_->run);
  } catch (const std::exception& e) {
    core::Log::Error(std::string("ending the run: ") + e.what());
  }
}

bool RunSession::Step(bool behind) {
  State& s = *state_;
  reachedEnd_ = false;
  if (s.finished || frames_ >= s.limit) return false;
  const bool quit = RunFrame(s.run, frames_, behind);
  ++frames_;
  if (!s.kit) s.watch.AfterFrame(frames_);
  const bool ended = s.kit ? s.kit->finished && s.kit->finished() : s.watch.Progress().Done();
  reachedEnd_ = ended && !s.ended;
  s.ended = ended;
  return !quit && frames_ < s.limit && (s.options.frames || s.scriptEnd || s.player || !ended);
}

RunSummary RunSession::Summary() const {
  const State& s = *state_;
  RunSummary summary;
  if (s.kit) {
    summary.frames = frames_;
    summary.scene = core::SceneManager::ActiveSceneName();
    summary.kitScene = true;
    summary.outcome = s.kit->outcome();
    return summary;
  }
  summary = ReadSummary(frames_);
  summary.match = s.watch.Progress();
  summary.matchText = s.watch.Describe();
  return summary;
}

RunSummary RunSession::Finish() {
  RunSummary summary = Summary();
  state_->finished = true;
  FinishRun(state_->run);
  return summary;
}

// A kit scene supplies its whole line. For the match, the data values are printed only when
// MainCode was found, so that zeros never stand for missing ones.
std::string FormatSummary(const RunSummary& s) {
  if (s.kitScene) return s.outcome.summary;
  if (!s.mainCodeFound) return fmt::format("frames {}, scene \"{}\", no MainCode; {}", s.frames, s.scene, s.matchText);
  return fmt::format("frames {}, scene \"{}\", stage {}, zoom {}, wall {}, stop {}; {}", s.frames, s.scene,
                     s.data_stage, s.data_zoom, s.data_wall, s.data_first_stop, s.matchText);
}

int Main(int argc, const char* const* argv) {
  // Past a file-size limit a write fails (and is reported, the file left
  // whole) instead of the signal killing the process mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App cli{
      "ragslice: a small action game with real-time mesh cutting, run headless from its first scene.\n"
      "The engine log goes to stderr, a one-line summary to stdout."};
  cli.name("ragslice");
  RunOptions options;
  int frames = 0;
  cli.add_option("--frames", frames,
                 "Frames to run (1/60 s each); default: until the enemy is sliced and dressed, at most " +
                     std::to_string(kMatchTimeLimitFrames))
      ->check(kFrameCount)
      ->type_name("N");
  cli.add_option("--script", options.scriptPath,
                 "Input script to play from the first frame instead of the built-in strokes (format: "
                 "core/input/SCRIPT-FORMAT.md)")
      ->type_name("FILE");
  cli.add_option("--seed", options.seed, "Seed of the random generator (default 0)")->type_name("N");
  const std::string defaultPrefs = core::Prefs::DefaultPath().string();
  cli.add_option("--prefs", options.prefsPath,
                 "Preference store file (SQLite); default: " + (defaultPrefs.empty() ? "in memory" : defaultPrefs) +
                     "; :memory: keeps nothing")
      ->type_name("PATH");
  cli.add_option("--settings", options.settingsPath,
                 "Settings file (JSON: SDK keys, ad unit ids, privacy page); default: " +
                     core::Settings::DefaultPath().string())
      ->type_name("FILE");
  cli.add_option("--record", options.recordPath, "Write the run's input to FILE, in the --script format")
      ->type_name("FILE");
  cli.add_option("--ad-fill", options.adFillPlan,
                 "How the ad stand-in answers loads, e.g. fail,fail,fill or never (default: always)")
      ->type_name("PLAN");
  cli.add_option("--scene", options.scene,
                 "Run a kit's scene instead of the match (--list-scenes lists them); a scene's summary line goes "
                 "to stdout, exit 0 when it did what it shows")
      ->type_name("NAME");
  cli.add_flag("--window", options.display.window,
               "Play in a resizable window (mouse or touch screen as the finger; Escape quits)");
  cli.add_flag("--demo", options.demo, "With --window: watch the built-in input play instead of playing")
      ->needs("--window");
  std::string size;
  cli.add_option(
         "--size", size,
         "Screen size in pixels: the window's, the pictures' or a headless run's (default: 540x960 for the window, "
         "1080x1920 otherwise)")
      ->check(kSize)
      ->type_name("WxH");
  cli.add_option("--screenshot", options.display.lastPicture,
                 "Write a PNG of the run's last frame (rendered offscreen, no display needed)")
      ->type_name("FILE.png");
  std::vector<std::string> picturesAt;
  cli.add_option("--screenshot-at", picturesAt,
                 "Write a PNG of frame N (counted from 0, as script times are); repeatable")
      ->check(kPictureAt)
      ->type_name("N:FILE.png");
  cli.add_flag("--gizmos", options.display.gizmos, "Draw the components' debug gizmos (lines and cubes)");
  cli.add_flag("--stats", options.display.stats,
               "With --window: when it closes, print the frames presented, fps, the median, p95 and p99 present "
               "intervals and the CPU time per frame")
      ->needs("--window");
  bool listScenes = false;
  cli.add_flag("--list-scenes", listScenes, "List the scenes --scene runs, and exit");
  cli.set_version_flag("--version", kProgramVersion);
  CLI::App* cutCommand = AddCutCommand(cli);
  CLI::App* shatterCommand = AddShatterCommand(cli);
  cli.require_subcommand(0, 1);

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help prints and succeeds; any other parse error is a usage error (2), whatever CLI11's code.
    return cli.exit(e) == 0 ? 0 : 2;
  }
  if (cutCommand->parsed()) return RunCutCommand(cutCommand->remaining(), std::cout, std::cerr);
  if (shatterCommand->parsed()) return RunShatterCommand(shatterCommand->remaining(), std::cout, std::cerr);
  if (cli.count("--frames")) options.frames = frames;
  if (!size.empty()) ParseSize(size, options.display.width, options.display.height);
  for (const std::string& p : picturesAt) {
    const size_t colon = p.find(':');
    options.display.picturesAt.emplace_back(std::stoi(p.substr(0, colon)), p.substr(colon + 1));
    if (options.frames && options.display.picturesAt.back().first >= *options.frames) {
      const int last = *options.frames - 1;
      std::cerr << fmt::format("ragslice: --screenshot-at {}: a run of --frames {} has {}\n", p, *options.frames,
                               last < 0 ? "no frames" : fmt::format("frames 0 to {}", last));
      return 2;
    }
  }
  if (listScenes) {
    std::cout << fmt::format("{:<10} {}\n", scenes::kIntro, "the match, from the first scene (the default)");
    for (const scenes::KitScene& scene : scenes::KitScenes())
      std::cout << fmt::format("{:<10} {}\n", scene.name, scene.description);
    return 0;
  }
  const bool match = options.scene.empty() || options.scene == scenes::kIntro;
  const scenes::KitScene* kit = match ? nullptr : scenes::FindKitScene(options.scene);
  if (!match && !kit) {
    std::cerr << "ragslice: unknown scene '" << options.scene << "' (ragslice --list-scenes lists them)" << std::endl;
    return 2;
  }

  // A player who quits the window has played as asked, whatever the match did.
  const bool played = options.display.window && options.scriptPath.empty() && !options.demo;
  try {
    if (kit) {
      const RunSummary summary = RunKitScene(*kit, options);
      std::cout << FormatSummary(summary) << std::endl;
      return played || summary.outcome.ok ? 0 : 1;
    }
    const RunSummary summary = RunHeadless(options);
    std::cout << FormatSummary(summary) << std::endl;
    // A run of a set length did what it was asked; a match run must slice.
    return played || options.frames || summary.match.Sliced() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "ragslice: " << e.what() << std::endl;
    return 2;
  }
}

}  // namespace app
