/*
 * Turns option text into finite floats: ParseNumbers splits a list at its commas and hands each
 * part to ParseNumber, which reports failure as an empty optional and leaves the wording of the
 * error to the caller.
 */
#include "app/CommandArgs.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace app {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<float> ParseNumber(std::string_view text) {
  text = Trim(text);
  // std::from_chars takes a leading '-' but no '+', so the plus goes first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0.0f;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::vector<float> ParseNumbers(const std::string& text, std::string_view option, size_t count) {
  std::vector<float> values;
  std::string_view rest = text;
  for (size_t i = 0; i < count; ++i) {
    const size_t comma = rest.find(',');
    const bool last = i + 1 == count;
    // Every number but the last needs a comma after it: with count 3, "1,2" fails at i = 1 and
    // "1,2,3,4" at i = 2.
    if (last != (comma == std::string_view::npos))
      throw InputError(fmt::format("{}: expected {} numbers separated by commas, got '{}'", option, count, text));
    const std::optional<float> value = ParseNumber(rest.substr(0, comma));
    if (!value) throw InputError(fmt::format("{}: '{}' is not {} finite numbers", option, text, count));
    values.push_back(*value);
    if (!last) rest.remove_prefix(comma + 1);
  }
  return values;
}

}  // namespace app
