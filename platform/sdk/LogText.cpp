/*
 * Guards values from settings: text is cleaned for logging, while a bad delay is refused with an
 * exception.
 */
#include "platform/sdk/LogText.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace sdk::detail {

std::string LogSafe(std::string_view text, std::size_t maxLength) {
  std::string out;
  const std::size_t n = std::min(text.size(), maxLength);
  // Leaves room for the "..." mark.
  out.reserve(n + 3);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
  }
  if (text.size() > maxLength) out += "...";
  return out;
}

float CheckedDelay(float seconds, const char* what) {
  // NaN needs the isfinite test, because comparing it with zero is false.
  if (!std::isfinite(seconds) || seconds < 0.0f)
    throw std::invalid_argument(std::string(what) + " must be a finite number of seconds >= 0");
  return seconds;
}

}  // namespace sdk::detail
