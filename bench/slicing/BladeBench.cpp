// Frames of the blade scene, headless: the frame in which a cut lands while
// other sequences drift and fade, and the mean frame over the whole run.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/log/Log.h"
#include "core/math/Random.h"
#include "core/render/MeshFilter.h"
#include "cutting/Cutter.h"
#include "scenes/KitScene.h"
#include "slicing/Blade.h"
#include "slicing/EnumeratorExecuteManager.h"

namespace {

const scenes::KitScene& Scene() { return *scenes::FindKitScene("blade"); }

// A fresh run of the scene, loaded, before its first frame.
void StartBlade() {
  core::Engine::Reset();
  MeshCutter::Demo::EnumeratorExecuteManager::Clear();
  core::Random::InitState(0);
  core::SceneManager::Register(Scene().name, Scene().build);
  core::SceneManager::LoadSceneNow(Scene().name);
}

// Of the frames in which a cut's pieces are built while one sequence drifts
// and another fades, the one building the most vertices (the same every run).
int LandingFrame() {
  StartBlade();
  size_t landed = 0, most = 0;
  int frameOfMost = 0;
  core::FindObjectOfType<MeshCutter::Cutter>()->OnCutted.Subscribe(
      [&](const MeshCutter::CutResultObjects& pieces, const std::shared_ptr<const MeshCutter::CutterPlane>&) {
        for (const auto& piece : pieces)
          landed += piece->RequireComponent<core::MeshFilter>().sharedMesh()->vertices.size();
      });
  for (int frame = 1; frame <= Scene().frames && !Scene().finished(); ++frame) {
    landed = 0;
    core::Engine::Frame();
    const MeshCutter::Demo::Blade* blade = core::FindObjectOfType<MeshCutter::Demo::Blade>();
    bool drifting = false, fading = false;
    for (const auto& s : blade->Sequencers()) (s->IsDestructioning() ? fading : drifting) = true;
    if (drifting && fading && landed > most) {
      most = landed;
      frameOfMost = frame;
    }
  }
  return frameOfMost;
}

void BM_BladeCutLandingFrame(benchmark::State& state) {
  core::Log::SetStderrEnabled(false);
  const int landing = LandingFrame();
  if (landing == 0) {
    state.SkipWithError("no frame lands a cut while sequences drift and fade");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    StartBlade();
    core::Engine::RunFrames(landing - 1);
    state.ResumeTiming();
    core::Engine::Frame();
  }
  state.counters["frame"] = landing;
  core::Engine::Reset();
  MeshCutter::Demo::EnumeratorExecuteManager::Clear();
}
BENCHMARK(BM_BladeCutLandingFrame)->Unit(benchmark::kMicrosecond)->Iterations(40);

void BM_BladeRunMeanFrame(benchmark::State& state) {
  core::Log::SetStderrEnabled(false);
  int frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    StartBlade();
    state.ResumeTiming();
    for (int f = 0; f < Scene().frames && !Scene().finished(); ++f, ++frames) core::Engine::Frame();
  }
  state.counters["frame_us"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
  core::Engine::Reset();
  MeshCutter::Demo::EnumeratorExecuteManager::Clear();
}
BENCHMARK(BM_BladeRunMeanFrame)->Unit(benchmark::kMillisecond);

}  // namespace
