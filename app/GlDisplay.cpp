/*
 * Shows a run's frames in a window or draws them offscreen, and writes the pictures asked for as
 * PNG files. BeforeFrame decides whether the coming frame is drawn and into which target; the
 * renderer, registered as an engine system, does the drawing; AfterFrame then reads pictures back
 * and swaps the window. AfterFrame relies on the drawing flag and target that BeforeFrame set, so
 * the two belong in pairs around each frame. Finish comes last and throws if a wanted picture was
 * not taken.
 */
#include "app/GlDisplay.h"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

#include "app/AdPlaceholders.h"
#include "core/engine/Engine.h"
#include "core/gfx/SceneRenderer.h"
#include "core/render/Gizmos.h"
#include "core/ui/Screen.h"
#include "platform/window/GlWindow.h"
#include "platform/window/WindowInput.h"

namespace app {

namespace {
// A window that falls behind still shows at least one frame in this many.
constexpr int kMaxSkippedFrames = 8;

// Adds up the time of all threads in the process, so it can grow faster than real time.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// When each frame reached the screen, and the process's CPU time meanwhile.
class PresentStats {
 public:
  void Presented() {
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // CPU time is counted from the first present, like the intervals, which keeps start-up work
    // out of the average per frame.
    if (times_.empty()) cpuAtFirst_ = ProcessCpuSeconds();
    times_.push_back(now);
  }
  std::string Describe() const {
    const size_t n = times_.size();
    // One interval needs two presents; this also keeps the divisions by n - 1 below away from
    // zero.
    if (n < 2) return fmt::format("{} frames presented: too few to time", n);
    std::vector<double> intervals(n - 1);
    for (size_t i = 1; i < n; ++i) intervals[i - 1] = (times_[i] - times_[i - 1]) * 1000.0;
    const double seconds = times_.back() - times_.front();
    const double cpu = ProcessCpuSeconds() - cpuAtFirst_;
    const size_t late =
        static_cast<size_t>(std::count_if(intervals.begin(), intervals.end(), [](double ms) { return ms > 20.0; }));
    std::sort(intervals.begin(), intervals.end());
    // Picks from the sorted intervals by rank, without interpolation: of 10 intervals, at(0.5)
    // takes index 5 and at(0.95) index 9. The min keeps the index inside the vector.
    auto at = [&](double q) {
      return intervals[std::min(intervals.size() - 1, static_cast<size_t>(q * static_cast<double>(intervals.size())))];
    };
    // Rates divide by the n - 1 intervals, not the n frames: 61 presents over one second are 60
    // fps.
    return fmt::format(
        "{} frames presented in {:.1f} s, {:.1f} fps; present interval median {:.1f} ms, p95 {:.1f} ms, p99 {:.1f} "
        "ms, {:.1f} % over 20 ms; CPU {:.1f} ms per frame (whole process)",
        n, seconds, static_cast<double>(n - 1) / seconds, at(0.5), at(0.95), at(0.99),
        100.0 * static_cast<double>(late) / static_cast<double>(intervals.size()),
        cpu * 1000.0 / static_cast<double>(n - 1));
  }

 private:
  std::vector<double> times_;
  double cpuAtFirst_ = 0.0;
};

class GlRunDisplay final : public RunDisplay {
 public:
  explicit GlRunDisplay(const DisplayOptions& options);
  ~GlRunDisplay() override;

  void BeforeFrame(int frame, bool behind) override;
  void AfterFrame(int frame) override;
  void Finish() override;
  bool IsWindow() const override { return options_.window; }
  std::shared_ptr<core::InputSource> Input() const override { return input_; }
  bool QuitRequested() const override { return input_ && input_->QuitRequested(); }
  const std::vector<Resize>& Resizes() const override { return resizes_; }
  core::gfx::SceneRenderer& Renderer() override { return *renderer_; }

 private:
  DisplayOptions options_;
  std::unique_ptr<window::GlWindow> window_;
  std::shared_ptr<window::WindowInput> input_;
  std::unique_ptr<core::gfx::SceneRenderer> renderer_;
  // Frames in a row that were not drawn; BeforeFrame sets it back to 0 when it draws.
  int skipped_ = 0;
  std::vector<bool> taken_;  // per picturesAt entry: written
  std::vector<Resize> resizes_;
  // The frame last given to BeforeFrame, with which the resize handler stamps its entries.
  int frame_ = 0;
  int framesRun_ = 0;
  PresentStats presents_;
};

GlRunDisplay::GlRunDisplay(const DisplayOptions& options)
    : options_(options), taken_(options.picturesAt.size(), false) {
  window::WindowOptions w;
  w.surface = options.window ? window::Surface::Window : window::Surface::Offscreen;
  // Width and height fall back separately: a window asked for with width 720 and height 0 opens at
  // 720 x 960.
  w.width = options.width > 0 ? options.width : (options.window ? 540 : core::Screen::Width());
  w.height = options.height > 0 ? options.height : (options.window ? 960 : core::Screen::Height());
  window_ = window::GlWindow::Open(w);
  if (options.window) {
    // The screen takes the drawable size the window really got, which can differ from the size
    // asked for.
    core::Screen::SetResolution(window_->DrawableWidth(), window_->DrawableHeight());
    input_ = std::make_shared<window::WindowInput>(*window_);
    // The handler keeps `this`, so no resize may be delivered through a shared input_ once this
    // display is gone.
    input_->SetResizeHandler([this](int width, int height) {
      // A report of the size already in force is dropped, so resizes_ holds real changes only.
      if (width == core::Screen::Width() && height == core::Screen::Height()) return;
      core::Screen::SetResolution(width, height);
      resizes_.push_back({frame_, width, height});
    });
  } else {
    core::Screen::SetResolution(w.width, w.height);
  }
  // Recording first, so that the gizmo pass runs before the renderer draws.
  core::Gizmos::SetRecording(options.gizmos);
  renderer_ = std::make_unique<core::gfx::SceneRenderer>();
  renderer_->AddOverlay(DrawAdPlaceholders);
  core::Engine::AddSystem(*renderer_);
}

GlRunDisplay::~GlRunDisplay() {
  // The engine must let go of the renderer before it is destroyed, or it would keep a dangling
  // system.
  core::Engine::RemoveSystem(*renderer_);
  core::Gizmos::SetRecording(false);
  renderer_.reset();  // its GL objects go while the context still exists
  window_.reset();
}

void GlRunDisplay::BeforeFrame(int frame, bool behind) {
  frame_ = frame;
  framesRun_ = frame + 1;
  bool draw = false;
  if (options_.window) {
    // If frames stay behind, eight are skipped and the ninth is drawn, so a slow window still
    // moves.
    draw = !behind || skipped_ >= kMaxSkippedFrames;
  } else {
    // Offscreen, a frame is drawn only when a picture of it is wanted.
    for (const auto& [at, path] : options_.picturesAt) draw = draw || at == frame;
  }
  skipped_ = draw ? 0 : skipped_ + 1;
  renderer_->SetDrawing(draw);
  // Straight into the window unless this frame's picture is wanted too (or
  // the screen is not the window's size, as when a recording's resize plays):
  // no copy, and a multisampled window framebuffer needs no blit.
  bool picture = false;
  for (const auto& [at, path] : options_.picturesAt) picture = picture || at == frame;
  const bool direct = options_.window && !picture && core::Screen::Width() == window_->DrawableWidth() &&
                      core::Screen::Height() == window_->DrawableHeight();
  renderer_->SetTarget(direct ? core::gfx::DrawTarget::Window : core::gfx::DrawTarget::Offscreen);
}

void GlRunDisplay::AfterFrame(int frame) {
  // Nothing new was drawn, so there are no pixels to save, and the window keeps showing the last
  // frame it got.
  if (!renderer_->Drawing()) return;
  // Goes through all entries, since one frame may be wanted under several file names.
  for (size_t i = 0; i < options_.picturesAt.size(); ++i)
    if (const auto& [at, path] = options_.picturesAt[i]; at == frame) {
      core::gfx::WritePng(renderer_->ReadPixels(), path);
      taken_[i] = true;
      fmt::print(stderr, "ragslice: picture of frame {} written to {}\n", frame, path);
    }
  if (options_.window) {
    // A frame drawn offscreen must be copied to the window before the swap; one drawn directly is
    // there already.
    if (renderer_->Target() == core::gfx::DrawTarget::Offscreen)
      renderer_->PresentTo(window_->DrawableWidth(), window_->DrawableHeight());
    window_->Swap();
    presents_.Presented();
  }
}

void GlRunDisplay::Finish() {
  if (options_.window && options_.stats) fmt::print(stderr, "ragslice: {}\n", presents_.Describe());
  if (!options_.lastPicture.empty()) {
    // Draws the scene once more instead of reusing the last frame, which may have been skipped or
    // have gone straight into the window.
    renderer_->SetTarget(core::gfx::DrawTarget::Offscreen);
    renderer_->DrawFrame();
    core::gfx::WritePng(renderer_->ReadPixels(), options_.lastPicture);
    fmt::print(stderr, "ragslice: picture of the last frame written to {}\n", options_.lastPicture);
  }
  // A picture asked for and not taken is a failed run, not a note.
  std::string missing;
  // Collects all missing pictures so that one error names them together; it is thrown last, after
  // the stats and the last picture are out.
  for (size_t i = 0; i < options_.picturesAt.size(); ++i)
    if (!taken_[i])
      missing += fmt::format("{}frame {} ({})", missing.empty() ? "" : ", ", options_.picturesAt[i].first,
                             options_.picturesAt[i].second);
  if (!missing.empty())
    throw std::runtime_error(fmt::format("the run ended after {} frames; no picture of {}", framesRun_, missing));
}

}  // namespace

std::unique_ptr<RunDisplay> OpenGlRunDisplay(const DisplayOptions& options) {
  return std::make_unique<GlRunDisplay>(options);
}

}  // namespace app
