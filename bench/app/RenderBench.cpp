// The shipped match drawn offscreen at the phone's 1080 x 1920 (llvmpipe here):
// the frame before the hit, the frame with the cut halves, and a whole engine
// frame with drawing on; under a display (xvfb-run) also a window's whole
// frame, shown. Each is timed to the GPU's finish; the CPU column is the whole
// process's (the rasterizer's threads included).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "app/GlDisplay.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/gfx/SceneRenderer.h"
#include "core/input/Input.h"
#include "core/input/InputScript.h"
#include "core/input/ScriptedInputSource.h"
#include "core/log/Log.h"
#include "core/services/Prefs.h"
#include "platform/sdk/Sdk.h"
#include "scenes/MatchWatch.h"
#include "scenes/Scenes.h"

namespace {

struct Match {
  std::unique_ptr<app::RunDisplay> display;

  explicit Match(bool window = false) {
    core::Log::SetStderrEnabled(false);
    core::Engine::Reset();
    sdk::ResetAll();
    app::DisplayOptions options;
    options.width = 1080;
    options.height = 1920;
    options.window = window;
    display = app::OpenGlRunDisplay(options);
    display->Renderer().SetDrawing(false);
    core::Prefs::Open(":memory:");
    core::Input::SetSource(std::make_shared<core::ScriptedInputSource>(core::ParseInputScript(scenes::kBuiltinScript)));
    scenes::RegisterAll();
    core::SceneManager::LoadSceneNow(scenes::kIntro);
  }
  ~Match() {
    core::Engine::Reset();
    core::Prefs::Close();
    display.reset();
  }
  void RunUntilSliced() {
    scenes::MatchWatch watch;
    for (int frame = 1; frame < 1200 && !watch.Progress().Sliced(); ++frame) {
      core::Engine::Frame();
      watch.AfterFrame(frame);
    }
    core::Engine::RunFrames(10);  // the halves apart, falling
  }
  void Draw() {
    display->Renderer().DrawFrame();
    display->Renderer().Finish();
  }
};

void BM_DrawMatchFrame(benchmark::State& state) {
  Match match;
  core::Engine::RunFrames(50);  // in "game 1", before the first stroke
  match.Draw();                 // meshes uploaded, font baked
  for (auto _ : state) match.Draw();
  state.counters["draws"] = match.display->Renderer().LastFrame().meshDraws;
}
BENCHMARK(BM_DrawMatchFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_DrawHalvesFrame(benchmark::State& state) {
  Match match;
  match.RunUntilSliced();
  match.Draw();
  for (auto _ : state) match.Draw();
  state.counters["draws"] = match.display->Renderer().LastFrame().meshDraws;
}
BENCHMARK(BM_DrawHalvesFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A whole frame as a window or picture run has it: game step plus drawing.
void BM_MatchFrameDrawn(benchmark::State& state) {
  Match match;
  core::Engine::RunFrames(50);
  match.display->Renderer().SetDrawing(true);
  for (auto _ : state) {
    core::Engine::Frame();
    match.display->Renderer().Finish();
  }
}
BENCHMARK(BM_MatchFrameDrawn)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same frame in a 1080 x 1920 window, as the run loop has it (unpaced):
// drawn and shown.
void BM_WindowFrame(benchmark::State& state) {
  Match match(/*window=*/true);
  core::Engine::RunFrames(50);
  int frame = 50;
  for (auto _ : state) {
    match.display->BeforeFrame(frame, /*behind=*/false);
    core::Engine::Frame();
    match.display->AfterFrame(frame++);
    match.display->Renderer().Finish();
  }
}
const bool windowBenchmark = [] {
  if (std::getenv("DISPLAY"))
    benchmark::RegisterBenchmark("BM_WindowFrame", BM_WindowFrame)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
  return true;
}();

}  // namespace
