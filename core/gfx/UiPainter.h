#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui/Graphic.h"
#include "core/ui/Rect.h"

namespace core::gfx {

class FontAtlas;
class GlProgram;

/// Draws screen-space rects and text in pixels (origin bottom-left) on top of
/// whatever is in the framebuffer, batching quads until the texture changes
/// or Flush. Needs a current GL context.
class UiPainter {
 public:
  /// `font` may be null: text is then not drawn.
  explicit UiPainter(std::shared_ptr<FontAtlas> font);
  ~UiPainter();
  UiPainter(const UiPainter&) = delete;
  UiPainter& operator=(const UiPainter&) = delete;

  /// Starts a pass over a screen of this size (sets the GL state it needs).
  void Begin(int screenWidth, int screenHeight);
  void FillRect(const Rect& rect, Rgba color);
  /// A border `thickness` pixels wide inside `rect`.
  void FrameRect(const Rect& rect, Rgba color, float thickness);
  /// One line of text centred in `rect`, shrunk to fit its width.
  void Text(const Rect& rect, std::string_view text, int pixelSize, Rgba color);
  /// Ends the pass.
  void Flush();

  bool HasFont() const { return font_ != nullptr; }

 private:
  struct Vertex {
    float x, y, u, v, r, g, b, a;
  };
  void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, Rgba c);
  void UseTexture(unsigned texture);

  std::shared_ptr<FontAtlas> font_;
  std::unique_ptr<GlProgram> program_;
  unsigned vao_ = 0, buffer_ = 0, white_ = 0;
  unsigned texture_ = 0;
  int screenLocation_ = -1;
  std::vector<Vertex> vertices_;
};

}  // namespace core::gfx
