#pragma once

#include <string>
#include <string_view>

namespace core {

/// What the game may ask about the machine. Real values are read once, on
/// first use; each can be overridden (tests, or a run that mimics a device)
/// until ResetOverrides. Thread-safe.
class SystemInfo {
 public:
  /// Kernel and distribution, e.g. "Linux 6.1.0-18-amd64 Debian GNU/Linux 12
  /// (bookworm)" (uname, then /etc/os-release or /usr/lib/os-release).
  static std::string OperatingSystem();
  /// The machine's model: DMI vendor and product name, a device-tree model,
  /// or the processor architecture when neither exists.
  static std::string DeviceModel();
  /// Logical processors (std::thread::hardware_concurrency), at least 1.
  static int ProcessorCount();

  static void SetOperatingSystem(std::string description);
  static void SetDeviceModel(std::string model);
  /// Throws std::invalid_argument for a count below 1.
  static void SetProcessorCount(int count);
  /// Back to the machine's own values.
  static void ResetOverrides();

  /// Joins the kernel name and release with the distribution's PRETTY_NAME
  /// (or NAME and VERSION_ID) taken from `osRelease`, an os-release file's
  /// text (quoted or bare values). Missing parts are left out.
  static std::string DescribeOperatingSystem(std::string_view kernelName, std::string_view kernelRelease,
                                             std::string_view osRelease);
};

}  // namespace core
