/*
 * Draws sixteen random bytes, overwrites the version and variant bits, and prints the bytes in
 * order as hexadecimal.
 */
#include "kits/collect/Guid.h"

#include <array>
#include <cstdint>

#include "core/math/Random.h"

namespace CollectItem {

std::string NewGuid() {
  std::array<uint8_t, 16> bytes{};
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(core::Random::Range(0, 256));
  // Only the high four bits are replaced, so 0xAB becomes 0x4B.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4: random
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Two digits per byte, so a hyphen before byte 4 follows eight digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace CollectItem
