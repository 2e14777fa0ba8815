#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core::gfx {

/// An RGBA8 image, rows from the top (the order PNG files use).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  struct Pixel {
    uint8_t r = 0, g = 0, b = 0, a = 0;
  };
  /// The pixel at screen point (x, y) with the origin bottom-left, as the
  /// engine's screen points are; out-of-range points give a zero pixel.
  Pixel AtScreen(int x, int y) const;
};

/// Writes `picture` as a PNG file, whole or not at all: a regular file is
/// replaced only once the new one is complete (written beside it, then
/// renamed), so a full disk, a file-size limit or a crash leaves the old file
/// (or none). Throws std::runtime_error naming the file and the reason.
void WritePng(const Picture& picture, const std::string& path);

}  // namespace core::gfx
