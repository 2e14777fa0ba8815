/*
 * Reads single pixels of a top-down RGBA image by bottom-left screen coordinates and saves the
 * image as a PNG.
 */
#include "core/gfx/Picture.h"

#include <stb_image_write.h>

#include <stdexcept>

namespace core::gfx {

Picture::Pixel Picture::AtScreen(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  // Rows are flipped: with height 600, screen y 0 reads row 599.
  const size_t row = static_cast<size_t>(height - 1 - y);
  const size_t i = (row * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

void WritePng(const Picture& picture, const std::string& path) {
  if (picture.width <= 0 || picture.height <= 0) throw std::runtime_error("no picture to write to " + path);
  // The flip flag is global to stb, so it is set before each write.
  stbi_flip_vertically_on_write(0);
  if (!stbi_write_png(path.c_str(), picture.width, picture.height, 4, picture.rgba.data(), picture.width * 4))
    throw std::runtime_error("cannot write the picture " + path);
}

}  // namespace core::gfx
