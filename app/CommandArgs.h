#pragma once
// What the file commands (cut, shatter) share: their bad-input error, their
// timings and their parsing of comma-separated numbers.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Bad input: the message is for the user as it stands.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string_view Trim(std::string_view s);

// A finite number, all of `text` but surrounding blanks; a leading '+' is taken.
std::optional<float> ParseNumber(std::string_view text);

// Exactly `count` finite numbers separated by commas; `option` names the
// option in the InputError otherwise.
std::vector<float> ParseNumbers(const std::string& text, std::string_view option, size_t count);

}  // namespace app
