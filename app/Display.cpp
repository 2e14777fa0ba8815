#include "app/Display.h"

#include <fmt/format.h>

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
}  // namespace

RunDisplay::RunDisplay(const DisplayOptions& options) : options_(options) {
  window::WindowOptions w;
  w.surface = options.window ? window::Surface::Window : window::Surface::Offscreen;
  w.width = options.width > 0 ? options.width : (options.window ? 540 : core::Screen::Width());
  w.height = options.height > 0 ? options.height : (options.window ? 960 : core::Screen::Height());
  window_ = window::GlWindow::Open(w);
  if (options.window) {
    core::Screen::SetResolution(window_->DrawableWidth(), window_->DrawableHeight());
    input_ = std::make_shared<window::WindowInput>(*window_);
    input_->SetResizeHandler([](int width, int height) {
      if (width != core::Screen::Width() || height != core::Screen::Height())
        core::Screen::SetResolution(width, height);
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

RunDisplay::~RunDisplay() {
  core::Engine::RemoveSystem(*renderer_);
  core::Gizmos::SetRecording(false);
  renderer_.reset();  // its GL objects go while the context still exists
  window_.reset();
}

void RunDisplay::BeforeFrame(int frame, bool behind) {
  bool draw = false;
  if (options_.window) {
    draw = !behind || skipped_ >= kMaxSkippedFrames;
  } else {
    for (const auto& [at, path] : options_.picturesAt) draw = draw || at == frame;
  }
  skipped_ = draw ? 0 : skipped_ + 1;
  renderer_->SetDrawing(draw);
}

void RunDisplay::AfterFrame(int frame) {
  if (!renderer_->Drawing()) return;
  for (const auto& [at, path] : options_.picturesAt)
    if (at == frame) {
      core::gfx::WritePng(renderer_->ReadPixels(), path);
      fmt::print(stderr, "ragslice: picture of frame {} written to {}\n", frame, path);
    }
  if (options_.window) {
    renderer_->PresentTo(window_->DrawableWidth(), window_->DrawableHeight());
    window_->Swap();
  }
}

void RunDisplay::Finish() {
  if (options_.lastPicture.empty()) return;
  renderer_->DrawFrame();
  core::gfx::WritePng(renderer_->ReadPixels(), options_.lastPicture);
  fmt::print(stderr, "ragslice: picture of the last frame written to {}\n", options_.lastPicture);
}

bool RunDisplay::QuitRequested() const { return input_ && input_->QuitRequested(); }

}  // namespace app
