// LeakSanitizer and the GL driver: Mesa (llvmpipe), its loaders and LLVM keep
// memory for the life of the process, and unload themselves at exit, after
// which their leaks cannot be told apart from anyone's. So the leak check runs
// once all tests are done, while the driver is still loaded, with these
// suppressions for the driver libraries only (never ragslice's own code).
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgallium\n"
         "leak:swrast_dri\n"
         "leak:libLLVM\n"
         "leak:libEGL_mesa\n"
         "leak:libGLX_mesa\n"
         "leak:libglapi\n"
         "leak:libdrm\n"
         // SDL's video system restarted for another kind of surface (a window
         // after offscreen ones, under a display) keeps a few allocations of
         // its own and of the session bus it opened.
         "leak:libSDL2\n"
         "leak:libdbus-1\n";
}

namespace {
class LeakCheckWhileTheDriverIsLoaded : public ::testing::Environment {
 public:
  void TearDown() override { __lsan_do_leak_check(); }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new LeakCheckWhileTheDriverIsLoaded);
}  // namespace
#endif
