#include "platform/window/GlWindow.h"

#include <SDL.h>

#include <stdexcept>
#include <string>

namespace window {

namespace {
std::runtime_error SdlError(const std::string& what) { return std::runtime_error(what + ": " + SDL_GetError()); }
}  // namespace

std::unique_ptr<GlWindow> GlWindow::Open(const WindowOptions& options) {
  if (options.width <= 0 || options.height <= 0) throw std::invalid_argument("window size must be positive");
  // The video system (and the GL driver it loads) stays up for the rest of
  // the process once started: opening and closing many surfaces (tests,
  // pictures) then loads the driver once, and its memory is what the process
  // ends with rather than a driver unloaded under it. It is restarted only
  // when a surface needs the other kind of driver than the one it runs.
  static bool videoUp = false;
  static bool startedOffscreen = false;  // the kind of surface it was started for
  const bool offscreen = options.surface == Surface::Offscreen;
  if (videoUp && offscreen != startedOffscreen) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    videoUp = false;
  }
  if (!videoUp) {
    // Pictures are made the same way whether or not a display exists; a
    // window takes SDL's own choice (a display's driver when there is one).
    SDL_SetHint(SDL_HINT_VIDEODRIVER, offscreen ? "offscreen" : nullptr);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) throw SdlError("SDL video");
    // One reference of our own: closing the last window then keeps the GL library.
    if (SDL_GL_LoadLibrary(nullptr) != 0) throw SdlError("OpenGL library");
    videoUp = true;
    startedOffscreen = offscreen;
  }

  std::unique_ptr<GlWindow> w(new GlWindow());
  w->surface_ = options.surface;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  // A single-sampled default framebuffer: the renderer blits a pictured frame onto it,
  // which a multisampled one (a browser canvas's default) does not accept.
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= options.surface == Surface::Window ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_HIDDEN;
  w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                options.height, flags);
  if (!w->window_) throw SdlError("SDL window");
  w->context_ = SDL_GL_CreateContext(w->window_);
  if (!w->context_) throw SdlError("OpenGL ES 3.0 context");  // the destructor closes the window
  SDL_GL_MakeCurrent(w->window_, w->context_);
  SDL_GL_SetSwapInterval(0);  // pacing is the run loop's, not the display's
  return w;
}

GlWindow::~GlWindow() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(window_);
}

void GlWindow::Swap() {
  if (surface_ == Surface::Window) SDL_GL_SwapWindow(window_);
}

int GlWindow::DrawableWidth() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return w;
}

int GlWindow::DrawableHeight() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return h;
}

std::string GlWindow::VideoDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver ? driver : "";
}

std::string GlWindow::GlVersion() const {
  using GetString = const unsigned char* (*)(unsigned int);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* version = get ? get(0x1F02 /* GL_VERSION */) : nullptr;
  return version ? reinterpret_cast<const char*>(version) : "unknown";
}

}  // namespace window
