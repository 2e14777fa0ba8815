/*
 * Turns rects and lines of text into coloured, textured triangles and draws them in batches with
 * one shader. Begin sets the GL state and empties the batch, FillRect, FrameRect and Text add
 * quads to it, and a change of texture or Flush sends it to the GPU. Quads are drawn in the order
 * they were added, so later ones blend over earlier ones. A pass runs from Begin to Flush; without
 * the Flush its last batch stays undrawn.
 */
#include "core/gfx/UiPainter.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstddef>

#include "core/gfx/FontAtlas.h"
#include "core/gfx/GlProgram.h"

namespace core::gfx {

UiPainter::UiPainter(std::shared_ptr<FontAtlas> font)
    : font_(std::move(font)), program_(std::make_unique<GlProgram>(kUiVertexShader, kUiFragmentShader, "UI")) {
  screenLocation_ = program_->Uniform("uScreen");
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &buffer_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  const auto offset = [](size_t o) { return reinterpret_cast<const void*>(o); };
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(offsetof(Vertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(offsetof(Vertex, u)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(offsetof(Vertex, r)));
  glBindVertexArray(0);
  // Plain rects sample a white texel, so one shader serves rects and glyphs.
  const unsigned char white = 255;
  glGenTextures(1, &white_);
  glBindTexture(GL_TEXTURE_2D, white_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 1, 1, 0, GL_RED, GL_UNSIGNED_BYTE, &white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

UiPainter::~UiPainter() {
  glDeleteTextures(1, &white_);
  glDeleteBuffers(1, &buffer_);
  glDeleteVertexArrays(1, &vao_);
}

void UiPainter::Begin(int screenWidth, int screenHeight) {
  if (font_) font_->NextFrame();  // nothing is batched yet: atlases may go
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  // Alpha has its own source factor of ONE so that drawing over an opaque pixel leaves it opaque:
  // alpha 0.5 over 1 gives 0.5 + 1 * 0.5 = 1, where SRC_ALPHA would give 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(program_->Id());
  glUniform2f(screenLocation_, static_cast<float>(screenWidth), static_cast<float>(screenHeight));
  glUniform1i(program_->Uniform("uMask"), 0);
  glActiveTexture(GL_TEXTURE0);
  // glGenTextures never returns 0, so the first quad of the pass always selects its texture; the
  // Flush this causes finds no vertices.
  texture_ = 0;
  vertices_.clear();
}

// Must run before Quad: vertices already batched belong to the old texture and have to be drawn
// before it is replaced.
void UiPainter::UseTexture(unsigned texture) {
  if (texture_ != texture) {
    Flush();
    texture_ = texture;
  }
}

void UiPainter::Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, Rgba c) {
  const Vertex a{x0, y0, u0, v0, c.r, c.g, c.b, c.a}, b{x1, y0, u1, v0, c.r, c.g, c.b, c.a},
      d{x1, y1, u1, v1, c.r, c.g, c.b, c.a}, e{x0, y1, u0, v1, c.r, c.g, c.b, c.a};
  // Two triangles that share the diagonal from a to d; winding does not matter because Begin turns
  // culling off.
  vertices_.insert(vertices_.end(), {a, b, d, a, d, e});
}

void UiPainter::FillRect(const Rect& r, Rgba color) {
  if (color.a <= 0.0f || r.width <= 0.0f || r.height <= 0.0f) return;
  UseTexture(white_);
  Quad(r.XMin(), r.YMin(), r.XMax(), r.YMax(), 0.5f, 0.5f, 0.5f, 0.5f, color);
}

// The side strips leave out the corners, which a translucent colour would otherwise blend twice: a
// 100 x 40 rect with t = 2 gets sides 36 high.
void UiPainter::FrameRect(const Rect& r, Rgba color, float t) {
  FillRect({r.x, r.y, r.width, t}, color);
  FillRect({r.x, r.YMax() - t, r.width, t}, color);
  FillRect({r.x, r.y + t, t, r.height - 2 * t}, color);
  FillRect({r.XMax() - t, r.y + t, t, r.height - 2 * t}, color);
}

void UiPainter::Text(const Rect& rect, std::string_view text, int pixelSize, Rgba color) {
  if (!font_ || text.empty() || color.a <= 0.0f || pixelSize <= 0) return;
  float width = 0.0f;
  auto quads = font_->Layout(text, pixelSize, width);
  // Labels longer than their rect are set smaller rather than cut off.
  if (width > rect.width && rect.width > 0.0f) {
    // Scales by the ratio of widths and rounds down: size 20 measuring 200 in a rect 150 wide
    // becomes 15. It stops at 4 pixels, so a very long label can still be wider than its rect.
    pixelSize = std::max(4, static_cast<int>(static_cast<float>(pixelSize) * rect.width / width));
    quads = font_->Layout(text, pixelSize, width);
  }
  float ascent = 0, descent = 0;
  font_->Metrics(pixelSize, ascent, descent);
  const float ox = rect.x + (rect.width - width) * 0.5f;
  // The baseline sits `descent` above the bottom of the centred line: height 40, ascent 15 and
  // descent 5 put it at 10 + 5 = 15 above rect.y.
  const float oy = rect.y + (rect.height - (ascent + descent)) * 0.5f + descent;
  UseTexture(font_->Texture(pixelSize));
  for (const GlyphQuad& q : quads) Quad(ox + q.x0, oy + q.y0, ox + q.x1, oy + q.y1, q.u0, q.v0, q.u1, q.v1, color);
}

void UiPainter::Flush() {
  if (vertices_.empty()) return;
  glBindTexture(GL_TEXTURE_2D, texture_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vertex)), vertices_.data(),
               GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size()));
  glBindVertexArray(0);
  vertices_.clear();
}

}  // namespace core::gfx
