#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Display.h"
#include "core/input/InputScript.h"
#include "scenes/KitScene.h"
#include "scenes/MatchWatch.h"

namespace app {

/// Frames run after the input script's last event when --frames is not given.
inline constexpr int kScriptTailFrames = 60;
/// Longest a match run lasts without --frames (20 s at 60 frames/s).
inline constexpr int kMatchTimeLimitFrames = 1200;

/// Options of the headless run, the default mode of ragslice.
struct RunOptions {
  std::optional<int> frames;  // unset: until the match is won, at most kMatchTimeLimitFrames
  std::string scriptPath;     // input script to play (core/input/SCRIPT-FORMAT.md); empty: the built-in one
  uint32_t seed = 0;          // of the global random generator
  std::string prefsPath;      // empty: core::Prefs::DefaultPath()
  std::string settingsPath;   // empty: core::Settings::DefaultPath(), silently when missing
  std::string recordPath;     // write the run's latched input here (same format); empty: no recording
  std::string adFillPlan;     // fill plan of the ad stand-in ("fail,fail,fill"); empty: always fill
  std::string scene;          // a kit scene's name (scenes::KitScenes); empty or "intro": the match
  DisplayOptions display;     // a window or pictures; none by default (headless)
  bool demo = false;          // in a window: play the built-in input (or the script) instead of the player's
};

/// What a run ended with, read from the scene after its last frame.
struct RunSummary {
  int frames = 0;
  std::string scene;           // active scene at the end
  bool mainCodeFound = false;  // the run-wide "MainCode" object existed
  int32_t data_stage = 0;
  int32_t data_zoom = 0;
  int32_t data_wall = 0;
  int32_t data_first_stop = 0;
  scenes::MatchProgress match;  // the hit, the halves and their material
  std::string matchText;        // MatchWatch::Describe()
  bool kitScene = false;        // a kit scene ran: `outcome` holds its line
  scenes::SceneOutcome outcome;
};

/// True when the run draws: a window or a picture was asked for.
bool Draws(const RunOptions& options);

/// Reads the input script (throws std::runtime_error, with the file and line
/// for a malformed one, before anything else is touched), resets the engine,
/// installs the script as the input source, seeds the random generator, opens
/// the preference store
/// (a bad file is reported and the run goes on in memory), loads the settings
/// file, registers the scenes, loads "intro" and runs
/// the frames. The engine log goes to its sinks (stderr by default). Leaves
/// the engine reset and the store closed.
RunSummary RunHeadless(const RunOptions& options);

/// Runs a kit scene headless as scenes::KitScene describes, with the same
/// set-up as RunHeadless (its script, seed, preference store and settings).
/// Leaves the engine reset and the store closed.
RunSummary RunKitScene(const scenes::KitScene& scene, const RunOptions& options);

/// One run, a frame at a time, for a caller that owns the loop (the browser
/// page's animation frames): the same set-up, frames and end as RunHeadless
/// and RunKitScene, whose loop also paces and sleeps.
class RunSession {
 public:
  /// Sets the run up as RunHeadless does, or RunKitScene for the kit scene
  /// `options.scene` names. Throws as they do, and std::invalid_argument for
  /// an unknown scene.
  explicit RunSession(const RunOptions& options);
  ~RunSession();
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  /// Runs the next frame, drawn unless `behind`. False once the run is over
  /// (its frame limit, the match done or the scene finished, the player quit);
  /// a player plays on past the match's end.
  bool Step(bool behind);
  /// True when the last Step brought the match to done or the scene to its
  /// finish; for a player, again each time it gets there anew.
  bool ReachedEnd() const { return reachedEnd_; }
  /// The summary as the run stands.
  RunSummary Summary() const;
  /// Ends the run (the engine reset, the store closed) and gives its summary.
  RunSummary Finish();
  int Frames() const { return frames_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  int frames_ = 0;
  bool reachedEnd_ = false;
};

/// Frames a match run without --frames lasts at most: kMatchTimeLimitFrames,
/// or longer for a script that runs past it: to its "end" line when it has
/// one, else kScriptTailFrames after its last event.
int MatchFrameLimit(const core::InputScript& script);

/// Frames a --script run without --frames lasts when its script ends with
/// "end": exactly up to that frame, whatever the match or scene did before
/// (a recording ends on the run's last frame, so its replay stops where the
/// recorded run stopped). nullopt for a script without "end".
std::optional<int> ScriptEndFrames(const core::InputScript& script);

/// "frames 30, scene "game 1", stage 0, zoom 0, wall 0, stop 0".
std::string FormatSummary(const RunSummary& summary);

/// The ragslice command line: parses `argv`, runs the chosen mode, prints the
/// run's summary to stdout and returns the exit code (0 on success; non-zero
/// with a message on stderr for bad arguments or a failed run).
int Main(int argc, const char* const* argv);

}  // namespace app
