#include "core/services/UrlLauncher.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/log/Log.h"
#include "core/log/LogText.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

extern char** environ;

namespace core {

namespace {

struct State {
  std::mutex mutex;
  std::vector<std::string> opened;
  // Empty until the environment is read or SetLaunchEnabled is called; once set, only
  // SetLaunchEnabled changes it.
  std::optional<bool> launchEnabled;
  std::vector<pid_t> children;
};

State& GetState() {
  static State state;
  return state;
}

bool EnabledLocked(State& s) {
  if (!s.launchEnabled) {
    const char* value = std::getenv("RAGSLICE_OPEN_URLS");
    s.launchEnabled = value != nullptr && std::strcmp(value, "1") == 0;
  }
  return *s.launchEnabled;
}

// Only text is folded to lower case, so prefix must already be lower case. Folding covers ASCII
// letters, whatever the locale.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Openers exit quickly after handing the page to the browser; collect the ones
// that have, so no zombies pile up.
void ReapFinishedLocked(State& s) {
  std::erase_if(s.children, [](pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) != 0;
  });
}

#ifdef __EMSCRIPTEN__
// The browser page: a new tab, the address passed as data, the tab not told who opened it.
bool Launch(State&, std::string url) {
  const int opened = MAIN_THREAD_EM_ASM_INT(
      {
        const tab = window.open(UTF8ToString($0), "_blank");
        if (tab) tab.opener = null;
        return tab ? 1 : 0;
      },
      url.c_str());
  if (!opened) Log::Warning("could not open a browser tab (a pop-up blocker?)");
  return opened != 0;
}
#else
bool Launch(State& s, std::string url) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The opener should not inherit our blocked signals or an ignored SIGPIPE.
  sigset_t none, pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipe);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  char program[] = "xdg-open";
  char* argv[] = {program, url.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    Log::Warning(fmt::format("could not start xdg-open: {}", std::strerror(rc)));
    return false;
  }
  s.children.push_back(pid);
  return true;
}
#endif

}  // namespace

bool UrlLauncher::IsAllowed(std::string_view url) {
  for (const char c : url) {
    // A plain char may be negative, and bytes from 0x80 up would then compare as below 0x20 and be
    // refused.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  std::string_view rest;
  if (StartsWithNoCase(url, "http://"))
    rest = url.substr(7);
  else if (StartsWithNoCase(url, "https://"))
    rest = url.substr(8);
  else
    return false;
  // The host is what sits between "//" (after any user info) and the port,
  // path, query or fragment.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // For "me@shop:80/a" the authority is "me@shop:80"; this step leaves "shop:80", and the host
  // becomes "shop". With several @ signs the last one counts.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  // "[::1]:8080" keeps its brackets; a plain host ends at the port's colon.
  const std::string_view host = authority.starts_with('[') ? authority.substr(0, authority.find(']') + 1)
                                                           : authority.substr(0, authority.find(':'));
  // ":80" leaves an empty host. So does a "[" with no "]": find gives npos, and npos + 1 wraps to
  // 0.
  return !host.empty() && host != "[]";
}

bool UrlLauncher::Open(std::string_view url) {
  if (!IsAllowed(url)) {
    Log::Warning(
        fmt::format("refused to open \"{}\": only http and https addresses are opened", EscapeForLog(url, 200)));
    return false;
  }
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // Recorded before the start, so an address stays in the list even when xdg-open cannot be
  // started.
  s.opened.emplace_back(url);
  if (!EnabledLocked(s)) return true;
  ReapFinishedLocked(s);
  return Launch(s, std::string(url));
}

std::vector<std::string> UrlLauncher::OpenedUrls() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return s.opened;
}

void UrlLauncher::ClearOpenedUrls() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.opened.clear();
}

void UrlLauncher::SetLaunchEnabled(bool enabled) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.launchEnabled = enabled;
}

bool UrlLauncher::LaunchEnabled() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return EnabledLocked(s);
}

}  // namespace core
