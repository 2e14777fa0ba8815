#pragma once

#include <string>
#include <string_view>

namespace sdk::detail {

/// `text` made safe for one log line: control characters become '?', and
/// anything past `maxLength` characters is cut and marked with "...". Ad unit
/// ids come from a settings file, so a stray newline must not split a line.
std::string LogSafe(std::string_view text, std::size_t maxLength = 64);

/// Seconds for a delay setting: finite and >= 0, else std::invalid_argument
/// naming `what`.
float CheckedDelay(float seconds, const char* what);

}  // namespace sdk::detail
