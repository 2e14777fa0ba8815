// Force-included in the browser build only: the C++20 library parts that
// emscripten's libc++ (13) lacks and the game uses.
#pragma once

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <type_traits>

namespace std {

template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>) constexpr To
    bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}

// Floating-point from_chars: what the standard's "general" format parses (no
// leading space, '+' or "0x"; "inf" and "nan" allowed), with its result codes;
// the C library's parser is locale-free here.
template <typename F>
inline from_chars_result RagsliceFloatFromChars(const char* first, const char* last, F& value) {
  const std::string text(first, last);
  const char c = text.empty() ? '\0' : text[0];
  const bool number = (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'i' || c == 'I' || c == 'n' || c == 'N';
  if (!number || text.find_first_of("xX") != std::string::npos) return {first, errc::invalid_argument};
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return {first, errc::invalid_argument};
  const char* stop = first + (end - text.c_str());
  const F narrowed = static_cast<F>(parsed);
  const bool overflow = std::isinf(narrowed) && !std::isinf(parsed);
  const bool underflow = parsed != 0 && narrowed == 0;
  if (errno == ERANGE || overflow || underflow) return {stop, errc::result_out_of_range};
  value = narrowed;
  return {stop, errc()};
}

inline from_chars_result from_chars(const char* first, const char* last, float& value) {
  return RagsliceFloatFromChars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  return RagsliceFloatFromChars(first, last, value);
}

}  // namespace std
