#pragma once

#include <optional>
#include <string_view>

namespace core {

/// Keyboard keys. Letters and digits keep their usual names ("C", "Alpha1").
enum class KeyCode {
  None,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Alpha0,
  Alpha1,
  Alpha2,
  Alpha3,
  Alpha4,
  Alpha5,
  Alpha6,
  Alpha7,
  Alpha8,
  Alpha9,
  Space,
  Return,
  Escape,
  Tab,
  Backspace,
  UpArrow,
  DownArrow,
  LeftArrow,
  RightArrow,
  LeftShift,
  RightShift,
  LeftControl,
  RightControl,
  Count
};

inline constexpr int kKeyCodeCount = static_cast<int>(KeyCode::Count);

/// "C", "Space", ...; "None" for None and for values out of range.
std::string_view KeyCodeName(KeyCode key);
/// The key of a name, matched case-insensitively; nullopt for an unknown name
/// and for "None".
std::optional<KeyCode> ParseKeyCode(std::string_view name);

}  // namespace core
