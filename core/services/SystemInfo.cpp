/*
 * Describes the machine from uname, small system files and the thread library, with overrides that
 * win over the real values. The getters lock one shared State and return the override if set,
 * otherwise the real value; the two strings are read on first need and then kept. Raw file text
 * goes through Trim or the os-release parser, and missing pieces become empty strings that later
 * steps skip, so an unreadable source shortens or changes the answer and raises no error.
 */
#include "core/services/SystemInfo.h"

#include <sys/utsname.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace core {

namespace {

// Returns at most the first 4096 bytes, or an empty string when the file cannot be opened, so
// callers treat missing and empty files alike.
std::string ReadSmallFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text;
  // Files of /sys and /etc read here are a few hundred bytes.
  char buffer[4096];
  in.read(buffer, sizeof buffer);
  text.assign(buffer, static_cast<size_t>(in.gcount()));
  return text;
}

// Device-tree strings end in NUL, /sys values in a newline.
constexpr std::string_view kSpace(" \t\r\n\v\f\0", 7);

std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // For " ab\n" first is 1 and the last kept index is 2, so the length is 2 - 1 + 1 = 2.
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

// One os-release value: double-quoted (with backslash escapes), single-quoted
// or bare, as the file format allows.
std::string UnquoteValue(std::string_view raw) {
  const std::string value = Trim(raw);
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') return value.substr(1, value.size() - 2);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
      // A backslash gives way to the character after it: "a\"b" becomes a"b. The bound keeps it
      // from taking in the closing quote, so a backslash just before that quote stays as it is.
      if (value[i] == '\\' && i + 2 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return value;
}

std::map<std::string, std::string> ParseOsRelease(std::string_view text) {
  std::map<std::string, std::string> values;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || Trim(line).starts_with('#')) continue;
    // Splits at the first equals sign, so a value may contain more of them; a repeated key keeps
    // its last value.
    values[Trim(line.substr(0, eq))] = UnquoteValue(line.substr(eq + 1));
  }
  return values;
}

void AppendWord(std::string& out, std::string_view word) {
  if (word.empty()) return;
  if (!out.empty()) out += ' ';
  out += word;
}

std::string ReadOperatingSystem() {
  utsname names{};
  std::string kernelName, kernelRelease;
  if (uname(&names) == 0) {
    kernelName = names.sysname;
    kernelRelease = names.release;
  }
  std::string osRelease = ReadSmallFile("/etc/os-release");
  if (osRelease.empty()) osRelease = ReadSmallFile("/usr/lib/os-release");
  return SystemInfo::DescribeOperatingSystem(kernelName, kernelRelease, osRelease);
}

std::string ReadDeviceModel() {
  const std::string vendor = Trim(ReadSmallFile("/sys/devices/virtual/dmi/id/sys_vendor"));
  const std::string product = Trim(ReadSmallFile("/sys/devices/virtual/dmi/id/product_name"));
  if (!product.empty()) {
    // With vendor "Acme", product "Acme One" stays as it is and "One" becomes "Acme One". A vendor
    // without a product is not used.
    if (vendor.empty() || product.starts_with(vendor)) return product;
    return vendor + " " + product;
  }
  if (std::string model = Trim(ReadSmallFile("/proc/device-tree/model")); !model.empty()) return model;
  utsname names{};
  if (uname(&names) == 0 && names.machine[0] != '\0') return names.machine;
  return "unknown";
}

// Overrides and real values sit apart, so clearing an override brings back a string already read
// without reading it again.
struct State {
  std::mutex mutex;
  std::optional<std::string> operatingSystem, deviceModel;
  std::optional<int> processorCount;
  // The machine's own values, read once.
  std::optional<std::string> realOperatingSystem, realDeviceModel;
};

State& GetState() {
  static State state;
  return state;
}

}  // namespace

std::string SystemInfo::DescribeOperatingSystem(std::string_view kernelName, std::string_view kernelRelease,
                                                std::string_view osRelease) {
  std::string out;
  AppendWord(out, Trim(kernelName));
  AppendWord(out, Trim(kernelRelease));
  const auto values = ParseOsRelease(osRelease);
  auto find = [&](const char* key) {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  // An empty PRETTY_NAME counts as absent. Then NAME=Demo and VERSION_ID=12 with kernel "Linux"
  // and release "6.1" give "Linux 6.1 Demo 12".
  if (std::string pretty = find("PRETTY_NAME"); !pretty.empty()) {
    AppendWord(out, pretty);
  } else {
    AppendWord(out, find("NAME"));
    AppendWord(out, find("VERSION_ID"));
  }
  return out;
}

std::string SystemInfo::OperatingSystem() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  if (s.operatingSystem) return *s.operatingSystem;
  // Read under the lock, so threads arriving together cause one read. With an override set the
  // machine is not asked at all.
  if (!s.realOperatingSystem) s.realOperatingSystem = ReadOperatingSystem();
  return *s.realOperatingSystem;
}

std::string SystemInfo::DeviceModel() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  if (s.deviceModel) return *s.deviceModel;
  if (!s.realDeviceModel) s.realDeviceModel = ReadDeviceModel();
  return *s.realDeviceModel;
}

int SystemInfo::ProcessorCount() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  if (s.processorCount) return *s.processorCount;
  // hardware_concurrency answers 0 when it cannot tell; a worker pool needs one.
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : static_cast<int>(count);
}

void SystemInfo::SetOperatingSystem(std::string description) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // An empty string still counts as an override, as the optional then holds a value.
  s.operatingSystem = std::move(description);
}

void SystemInfo::SetDeviceModel(std::string model) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.deviceModel = std::move(model);
}

void SystemInfo::SetProcessorCount(int count) {
  // Checked before the assignment, so a refused count leaves the earlier setting in place.
  if (count < 1) throw std::invalid_argument("SystemInfo::SetProcessorCount: a device has at least one processor");
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.processorCount = count;
}

void SystemInfo::ResetOverrides() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.operatingSystem.reset();
  s.deviceModel.reset();
  s.processorCount.reset();
}

}  // namespace core
