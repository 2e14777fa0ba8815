#include "app/Run.h"

#include "scenes/MatchWatch.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <iostream>

#include "app/CutCommand.h"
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
#include "match/MainCode.h"
#include "platform/sdk/AdMediation.h"
#include "platform/sdk/FillPlan.h"
#include "platform/sdk/Sdk.h"
#include "scenes/Scenes.h"

namespace app {

namespace {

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
      if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        return "expected a whole number of frames (0 or more), got '" + text + "'";
      return {};
    },
    "");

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

}  // namespace

RunSummary RunHeadless(const RunOptions& options) {
  std::shared_ptr<core::ScriptedInputSource> script =
      options.scriptPath.empty()
          ? std::make_shared<core::ScriptedInputSource>(core::ParseInputScript(scenes::kBuiltinScript))
          : core::ScriptedInputSource::FromFile(options.scriptPath);
  // Parsed before anything runs, so a bad plan changes nothing.
  const sdk::FillPlan fillPlan = options.adFillPlan.empty() ? sdk::FillPlan::AlwaysFill()
                                                            : sdk::FillPlan::Parse(options.adFillPlan);

  core::Engine::Reset();
  sdk::ResetAll();
  sdk::AdMediation::Instance().SetFillPlan(fillPlan);
  std::shared_ptr<core::RecordingInputSource> recorder;
  if (!options.recordPath.empty()) {
    recorder = std::make_shared<core::RecordingInputSource>(script);
    core::Input::SetSource(recorder);
  } else if (script) {
    core::Input::SetSource(script);
  }
  core::Random::InitState(options.seed);
  OpenPrefs(options.prefsPath);
  LoadSettings(options.settingsPath);
  scenes::RegisterAll();

  // --frames runs exactly that long; otherwise the match ends once the cut
  // halves wear their material, or at the time limit.
  const int limit = options.frames ? *options.frames
                                   : std::max(kMatchTimeLimitFrames, script->Script().EndFrame() + 1 + kScriptTailFrames);
  scenes::MatchWatch watch;
  core::SceneManager::LoadSceneNow(scenes::kIntro);
  int frames = 0;
  while (frames < limit) {
    core::Engine::Frame();
    watch.AfterFrame(++frames);
    if (!options.frames && watch.Progress().Done()) break;
  }
  RunSummary summary = ReadSummary(frames);
  summary.match = watch.Progress();
  summary.matchText = watch.Describe();
  if (recorder) recorder->Save(options.recordPath);

  core::Engine::Reset();
  core::Prefs::Close();
  return summary;
}

std::string FormatSummary(const RunSummary& s) {
  if (!s.mainCodeFound) return fmt::format("frames {}, scene \"{}\", no MainCode; {}", s.frames, s.scene, s.matchText);
  return fmt::format("frames {}, scene \"{}\", stage {}, zoom {}, wall {}, stop {}; {}", s.frames, s.scene,
                     s.data_stage, s.data_zoom, s.data_wall, s.data_first_stop, s.matchText);
}

int Main(int argc, const char* const* argv) {
  CLI::App cli{"ragslice: a small action game with real-time mesh cutting, run headless from its first scene.\n"
               "The engine log goes to stderr, a one-line summary to stdout."};
  cli.name("ragslice");
  RunOptions options;
  int frames = 0;
  cli.add_option("--frames", frames, "Frames to run (1/60 s each); default: until the enemy is sliced and dressed, at most " +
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
  CLI::App* cutCommand = AddCutCommand(cli);
  cli.require_subcommand(0, 1);

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help prints and succeeds; any other parse error is a usage error (2), whatever CLI11's code.
    return cli.exit(e) == 0 ? 0 : 2;
  }
  if (cutCommand->parsed()) return RunCutCommand(cutCommand->remaining(), std::cout, std::cerr);
  if (cli.count("--frames")) options.frames = frames;

  try {
    const RunSummary summary = RunHeadless(options);
    std::cout << FormatSummary(summary) << std::endl;
    // A run of a set length did what it was asked; a match run must slice.
    return options.frames || summary.match.Sliced() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "ragslice: " << e.what() << std::endl;
    return 2;
  }
}

}  // namespace app
