/*
 * Escapes text for logging in one pass, after cutting it to the byte limit.
 */
#include "core/log/LogText.h"

#include <fmt/format.h>

namespace core {

std::string EscapeForLog(std::string_view text, size_t maxBytes) {
  std::string out;
  const bool cut = text.size() > maxBytes;
  if (cut) text = text.substr(0, maxBytes);
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so bytes from 0x80 up do not compare as negative and pass through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  if (cut) out += "...";
  return out;
}

}  // namespace core
