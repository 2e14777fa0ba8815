#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core::gfx {

/// One glyph quad: pixel rect (origin bottom-left) and its atlas UVs.
struct GlyphQuad {
  float x0, y0, x1, y1;
  float u0, v0, u1, v1;
};

/// A TrueType font baked into one alpha texture per pixel size (printable
/// ASCII and Latin-1), with stb_truetype. Needs a current GL context.
///
/// The atlases are a bounded cache: NextFrame frees the least recently used
/// beyond kMaxAtlases (never one used in the frame just drawn), so a window
/// resized again and again, whose labels take new sizes, keeps its memory.
class FontAtlas {
 public:
  /// Reads the font file; throws std::runtime_error when it cannot.
  explicit FontAtlas(const std::string& path);
  ~FontAtlas();
  FontAtlas(const FontAtlas&) = delete;
  FontAtlas& operator=(const FontAtlas&) = delete;

  /// Quads of `text` (UTF-8; characters outside the atlas are skipped) laid on
  /// a baseline starting at (0, 0), at `pixelSize`. Sets `width` to the
  /// advance of the whole line and binds nothing.
  std::vector<GlyphQuad> Layout(std::string_view text, int pixelSize, float& width);
  /// Ascent and descent below the baseline (positive) at `pixelSize`.
  void Metrics(int pixelSize, float& ascent, float& descent);
  /// The texture of `pixelSize` (baked on first use).
  unsigned Texture(int pixelSize);

  /// Atlases kept once more sizes than this have been used.
  static constexpr size_t kMaxAtlases = 12;
  /// Starts a frame: frees atlases beyond the cache's bound. Call it before
  /// anything drawn with a texture of this font is pending.
  void NextFrame();
  /// Atlases baked and not yet freed.
  size_t AtlasCount() const { return sizes_.size(); }

  /// The first of the fonts the system is known to ship, or "" when none.
  static std::string DefaultFontPath();

 private:
  struct Baked;
  Baked& Bake(int pixelSize);

  std::vector<unsigned char> file_;
  std::map<int, std::unique_ptr<Baked>> sizes_;
  uint64_t frame_ = 0;
};

}  // namespace core::gfx
