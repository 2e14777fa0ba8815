// A frame of the shipped match, headless: the plain frame with both ragdolls
// (after the stroke has settled), and the frame in which the cut halves are built.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/Startup.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/input/Input.h"
#include "core/input/InputScript.h"
#include "core/input/ScriptedInputSource.h"
#include "core/log/Log.h"
#include "core/services/Prefs.h"
#include "platform/sdk/Sdk.h"
#include "scenes/MatchWatch.h"
#include "scenes/Scenes.h"

// Colliders take their meshes from mesh filters, as in the game.
[[maybe_unused]] static const bool kEngineStarted = (core::StartEngine(), true);

namespace {

// Starts the shipped run from "intro" with the built-in strokes.
void StartMatch() {
  core::Engine::Reset();
  sdk::ResetAll();
  core::Prefs::Open(":memory:");
  core::Input::SetSource(std::make_shared<core::ScriptedInputSource>(core::ParseInputScript(scenes::kBuiltinScript)));
  scenes::RegisterAll();
  core::SceneManager::LoadSceneNow(scenes::kIntro);
}

// Frames until the halves exist, from a fresh start (the same every run).
int HalvesFrame() {
  StartMatch();
  scenes::MatchWatch watch;
  int frame = 0;
  while (!watch.Progress().Sliced() && frame < 1200) {
    core::Engine::Frame();
    watch.AfterFrame(++frame);
  }
  return frame;
}

void BM_MatchFrame(benchmark::State& state) {
  core::Log::SetStderrEnabled(false);
  StartMatch();
  core::Engine::RunFrames(50);  // in "game 1", before the first stroke
  for (auto _ : state) core::Engine::Frame();
  core::Engine::Reset();
}
BENCHMARK(BM_MatchFrame)->Unit(benchmark::kMicrosecond);

void BM_HalvesFrame(benchmark::State& state) {
  core::Log::SetStderrEnabled(false);
  const int halves = HalvesFrame();
  for (auto _ : state) {
    state.PauseTiming();
    StartMatch();
    core::Engine::RunFrames(halves - 1);
    state.ResumeTiming();
    core::Engine::Frame();  // waits for the worker's cut, then builds both halves
  }
  core::Engine::Reset();
}
BENCHMARK(BM_HalvesFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
