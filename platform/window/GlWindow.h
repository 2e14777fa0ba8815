#pragma once

#include <memory>
#include <string>

struct SDL_Window;

namespace window {

/// How the GL surface is shown.
enum class Surface {
  Window,     // a resizable desktop window
  Offscreen,  // no display: SDL's offscreen driver; draw into a framebuffer object
};

struct WindowOptions {
  int width = 540;
  int height = 960;
  Surface surface = Surface::Window;
  std::string title = "ragslice";
};

/// An SDL window with an OpenGL ES 3.0 context made current on the calling
/// thread. The offscreen form uses SDL's offscreen video driver (EGL on Mesa),
/// so it works with no display at all; a window after an offscreen surface
/// (or the other way round) restarts SDL's video system with the driver it
/// needs. One per process at a time; main thread only.
class GlWindow {
 public:
  /// Throws std::runtime_error with SDL's message when the video system, the
  /// window or the context cannot be made.
  static std::unique_ptr<GlWindow> Open(const WindowOptions& options);
  ~GlWindow();
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  /// Shows the frame drawn into the default framebuffer (window only).
  void Swap();
  /// Size of the default framebuffer in pixels (the window's drawable size).
  int DrawableWidth() const;
  int DrawableHeight() const;
  Surface surface() const { return surface_; }
  SDL_Window* Handle() const { return window_; }
  /// SDL's video driver in use ("offscreen", "x11", ...), "" before the first Open.
  static std::string VideoDriver();
  /// "OpenGL ES 3.2 Mesa 22.3.6" and the like.
  std::string GlVersion() const;

 private:
  GlWindow() = default;

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  Surface surface_ = Surface::Window;
};

}  // namespace window
