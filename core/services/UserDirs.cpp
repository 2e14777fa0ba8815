/*
 * Resolves per-user data and config directories on POSIX without creating them or checking that
 * they exist. An absolute XDG variable wins; otherwise a fixed subpath is joined to the home
 * directory.
 */
#include "core/services/UserDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace core {

namespace {

std::filesystem::path HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to report; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // The strings in entry live in buffer, so returning a path copies the directory before buffer is
  // destroyed.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// XDG base directories must be absolute; a relative value is ignored.
std::filesystem::path XdgDirectory(const char* variable, const char* fallbackBelowHome) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  const std::filesystem::path home = HomeDirectory();
  if (home.empty()) return {};
  return home / fallbackBelowHome;
}

}  // namespace

std::filesystem::path UserDataDirectory() { return XdgDirectory("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path UserConfigDirectory() { return XdgDirectory("XDG_CONFIG_HOME", ".config"); }

}  // namespace core
