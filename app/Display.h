#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace core {
class InputSource;
}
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
  /// Window only: when it closes, print to stderr the frames presented, fps,
  /// the median, p95 and p99 present intervals and the process's CPU time per frame.
  bool stats = false;
  /// (frame, file): the picture of that frame, frames counted from 0 as script times are.
  std::vector<std::pair<int, std::string>> picturesAt;
  std::string lastPicture;  // the picture after the last frame; empty: none
};

/// The window or offscreen surface with the renderer attached to the engine,
/// for the life of one run. Create it after Engine::Reset (it sets the
/// screen's size) and destroy it after the run's last Engine::Reset.
class RunDisplay {
 public:
  RunDisplay() = default;
  virtual ~RunDisplay();
  RunDisplay(const RunDisplay&) = delete;
  RunDisplay& operator=(const RunDisplay&) = delete;

  /// Before frame `frame` (from 0): whether the renderer draws it.
  virtual void BeforeFrame(int frame, bool behind) = 0;
  /// After frame `frame`: writes its picture when one was asked for, shows
  /// it in the window.
  virtual void AfterFrame(int frame) = 0;
  /// At the end of the run: the last picture, from the scene as it stands.
  virtual void Finish() = 0;

  virtual bool IsWindow() const = 0;
  /// The window's input (null offscreen).
  virtual std::shared_ptr<core::InputSource> Input() const = 0;
  virtual bool QuitRequested() const = 0;
  /// A change of the window's size, in the frame (from 0) it took effect.
  struct Resize {
    int frame, width, height;
  };
  virtual const std::vector<Resize>& Resizes() const = 0;
  virtual core::gfx::SceneRenderer& Renderer() = 0;
};

/// The display of a run. The renderer and the window live in a module of
/// their own (ragslice-display.so beside the executable), loaded only here,
/// so a headless run never loads the window or GL libraries. A process that
/// links the display in (tests) gets it directly. Throws, naming the file,
/// when the module is missing or does not load.
std::unique_ptr<RunDisplay> OpenRunDisplay(const DisplayOptions& options);

/// The file name of the display module.
inline constexpr const char* kDisplayModule = "ragslice-display.so";

}  // namespace app
