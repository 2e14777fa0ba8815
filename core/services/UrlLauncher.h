#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core {

/// Opens web pages in the desktop's browser, for Application::OpenURL. Only
/// http and https addresses pass; the opener is started directly, never
/// through a shell. Every accepted address is recorded, so headless runs and
/// tests can see what would have been opened. Thread-safe.
class UrlLauncher {
 public:
  /// True for "http://" or "https://" (scheme in any case) followed by a
  /// non-empty host, with no space or control character anywhere.
  static bool IsAllowed(std::string_view url);

  /// A rejected address logs one warning and returns false. An accepted one is
  /// recorded; when launching is enabled it is then passed as the only
  /// argument to xdg-open (posix_spawnp, stdin from /dev/null, not waited
  /// for). Returns true when accepted and, if launching is enabled, the opener
  /// started (a failed start logs a warning and returns false).
  static bool Open(std::string_view url);

  /// Accepted addresses, oldest first.
  static std::vector<std::string> OpenedUrls();
  static void ClearOpenedUrls();

  /// Launching is off unless enabled here or by RAGSLICE_OPEN_URLS=1 in the
  /// environment (read at first use): headless runs and tests only record.
  static void SetLaunchEnabled(bool enabled);
  static bool LaunchEnabled();
};

}  // namespace core
