#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

/// `text` made safe for one log line: backslash, double quote and control
/// characters are escaped (\\, \", \xNN), so outside text cannot forge or split
/// lines. Beyond `maxBytes` input bytes the rest becomes "...".
std::string EscapeForLog(std::string_view text, size_t maxBytes = std::string_view::npos);

}  // namespace core
