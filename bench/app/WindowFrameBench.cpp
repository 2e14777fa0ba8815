// The demo match in a 540 x 960 window, frame by frame as the window's run
// steps it (game frame, drawing, present and swap), unpaced. Run it under
// xvfb-run to time the X window; without a display SDL draws offscreen. The
// counters give the median and 95th percentile frame over whole matches, the
// figures the browser page reports for the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "app/GlDisplay.h"
#include "app/Run.h"
#include "core/log/Log.h"

// The run opens the display through a weak symbol; this reference links it in.
std::unique_ptr<app::RunDisplay> (*volatile gLinkDisplay)(const app::DisplayOptions&) = &app::OpenGlRunDisplay;

namespace {

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

void BM_WindowMatchFrames(benchmark::State& state) {
  core::Log::SetStderrEnabled(false);
  app::RunOptions options;
  options.display.window = true;
  options.display.width = 540;
  options.display.height = 960;
  options.demo = true;
  options.prefsPath = ":memory:";
  std::vector<double> frames;
  bool sliced = true;
  for (auto _ : state) {
    app::RunSession session(options);
    for (bool more = true; more;) {
      const auto start = std::chrono::steady_clock::now();
      more = session.Step(false);
      frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    sliced = sliced && session.Finish().match.Sliced();
  }
  core::Log::SetStderrEnabled(true);
  if (!sliced) state.SkipWithError("the demo match did not slice");
  state.counters["frame_median_ms"] = Percentile(frames, 0.5);
  state.counters["frame_p95_ms"] = Percentile(frames, 0.95);
  state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(BM_WindowMatchFrames)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
