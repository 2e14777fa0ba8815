#pragma once

#include <cstdint>

namespace core {

/// Scrambles the bits of `x` (the splitmix64 finaliser): nearby keys land far
/// apart, so open-addressing tables of positions and vertices stay even.
constexpr uint64_t MixBits(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

}  // namespace core
