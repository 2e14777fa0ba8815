#include "app/Display.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace app {

RunDisplay::~RunDisplay() = default;

#ifdef __EMSCRIPTEN__
// The browser page links the display in (and has no modules to load).
std::unique_ptr<RunDisplay> OpenGlRunDisplay(const DisplayOptions& options);

std::unique_ptr<RunDisplay> OpenRunDisplay(const DisplayOptions& options) { return OpenGlRunDisplay(options); }
#else
// The display of app/GlDisplay.h, declared weak: defined only in processes
// that link the display in (tests); the executable loads it from the module.
[[gnu::weak]] std::unique_ptr<RunDisplay> OpenGlRunDisplay(const DisplayOptions& options);

namespace {

using OpenFn = RunDisplay* (*)(const DisplayOptions&);

// Where the module may be: beside the executable, then the build's own folder.
std::vector<std::filesystem::path> ModuleCandidates() {
  std::vector<std::filesystem::path> out;
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) out.push_back(exe.parent_path() / kDisplayModule);
#ifdef RAGSLICE_DISPLAY_MODULE_DIR
  const std::filesystem::path built = std::filesystem::path(RAGSLICE_DISPLAY_MODULE_DIR) / kDisplayModule;
  if (out.empty() || out.front() != built) out.push_back(built);
#endif
  return out;
}

OpenFn LoadModule() {
  // Loaded once and kept: its code stays in use for the rest of the process.
  static OpenFn open = [] {
    const std::vector<std::filesystem::path> candidates = ModuleCandidates();
    for (const std::filesystem::path& path : candidates) {
      std::error_code error;
      if (!std::filesystem::exists(path, error)) continue;
      void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) throw std::runtime_error("cannot load the display module " + path.string() + ": " + dlerror());
      auto fn = reinterpret_cast<OpenFn>(dlsym(handle, "ragslice_open_display"));
      if (!fn) throw std::runtime_error("the display module " + path.string() + " has no ragslice_open_display");
      return fn;
    }
    throw std::runtime_error("the display module " +
                             (candidates.empty() ? std::string(kDisplayModule) : candidates.front().string()) +
                             " is missing; it is needed for --window and pictures");
  }();
  return open;
}

}  // namespace

std::unique_ptr<RunDisplay> OpenRunDisplay(const DisplayOptions& options) {
  if (&OpenGlRunDisplay != nullptr) return OpenGlRunDisplay(options);
  return std::unique_ptr<RunDisplay>(LoadModule()(options));
}
#endif

}  // namespace app
