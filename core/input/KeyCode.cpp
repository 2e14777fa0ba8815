/*
 * Converts key codes to their names and back through one table indexed by the code's number, so a
 * name given out for a real key parses back to that key.
 */
#include "core/input/KeyCode.h"

#include <array>
#include <cctype>

namespace core {

namespace {
// The order must follow the numeric values of KeyCode, as both lookups cast between index and
// code.
constexpr std::array<std::string_view, kKeyCodeCount> kNames = {
    "None",        "A",           "B",       "C",         "D",         "E",          "F",         "G",
    "H",           "I",           "J",       "K",         "L",         "M",          "N",         "O",
    "P",           "Q",           "R",       "S",         "T",         "U",          "V",         "W",
    "X",           "Y",           "Z",       "Alpha0",    "Alpha1",    "Alpha2",     "Alpha3",    "Alpha4",
    "Alpha5",      "Alpha6",      "Alpha7",  "Alpha8",    "Alpha9",    "Space",      "Return",    "Escape",
    "Tab",         "Backspace",   "UpArrow", "DownArrow", "LeftArrow", "RightArrow", "LeftShift", "RightShift",
    "LeftControl", "RightControl"};

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower is undefined for negative char values.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

std::string_view KeyCodeName(KeyCode key) {
  const int i = static_cast<int>(key);
  // Codes out of range read as "None".
  return i > 0 && i < kKeyCodeCount ? kNames[static_cast<size_t>(i)] : kNames[0];
}

std::optional<KeyCode> ParseKeyCode(std::string_view name) {
  // Starts at 1, so "None" is not accepted as a key.
  for (int i = 1; i < kKeyCodeCount; ++i)
    if (EqualNoCase(kNames[static_cast<size_t>(i)], name)) return static_cast<KeyCode>(i);
  return std::nullopt;
}

}  // namespace core
