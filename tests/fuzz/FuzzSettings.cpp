// Settings file bytes in: Load never throws, whatever the file holds (a bad
// file gives warnings and defaults).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/log/Log.h"
#include "core/services/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    core::Log::SetStderrEnabled(false);
    return (std::filesystem::temp_directory_path() / ("ragslice-fuzz-settings-" + std::to_string(::getpid()) + ".json"))
        .string();
  }();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  core::Settings::Load(path, true);
  return 0;
}
