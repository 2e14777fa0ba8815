#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace window {
class GlWindow;
class WindowInput;
}  // namespace window
namespace core::gfx {
class SceneRenderer;
}

namespace app {

/// What a run draws: nothing (headless), pictures, or a window.
struct DisplayOptions {
  bool window = false;
  int width = 0;  // 0: the screen's size (the window's default is 540 x 960)
  int height = 0;
  bool gizmos = false;
  /// (frame, file): the picture of that frame, frames counted from 0 as script times are.
  std::vector<std::pair<int, std::string>> picturesAt;
  std::string lastPicture;  // the picture after the last frame; empty: none
};

/// The window or offscreen surface with the renderer attached to the engine,
/// for the life of one run. Create it after Engine::Reset (it sets the
/// screen's size) and destroy it after the run's last Engine::Reset.
class RunDisplay {
 public:
  explicit RunDisplay(const DisplayOptions& options);
  ~RunDisplay();
  RunDisplay(const RunDisplay&) = delete;
  RunDisplay& operator=(const RunDisplay&) = delete;

  /// Before frame `frame` (from 0): whether the renderer draws it.
  void BeforeFrame(int frame, bool behind);
  /// After frame `frame`: writes its picture when one was asked for, shows
  /// it in the window.
  void AfterFrame(int frame);
  /// At the end of the run: the last picture, from the scene as it stands.
  void Finish();

  bool IsWindow() const { return options_.window; }
  /// The window's input (null offscreen).
  std::shared_ptr<window::WindowInput> Input() const { return input_; }
  bool QuitRequested() const;
  core::gfx::SceneRenderer& Renderer() { return *renderer_; }

 private:
  DisplayOptions options_;
  std::unique_ptr<window::GlWindow> window_;
  std::shared_ptr<window::WindowInput> input_;
  std::unique_ptr<core::gfx::SceneRenderer> renderer_;
  int skipped_ = 0;
};

}  // namespace app
