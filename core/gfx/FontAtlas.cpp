/*
 * Turns text into textured quads, using a font file held in memory. Requests for a size go through
 * Bake, which clamps the size, returns the cached atlas or rasterises and uploads a new one, and
 * stamps it with the current frame number. Layout decodes UTF-8 and asks stb for one quad per
 * character; Texture gives the GL texture that those quads' UVs refer to when called with the same
 * size. NextFrame evicts by the stamps and then advances the counter, so it belongs once per
 * frame.
 */
#include "core/gfx/FontAtlas.h"

#include <GLES3/gl3.h>
#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace core::gfx {

namespace {
constexpr int kFirstChar = 32;
constexpr int kCharCount = 224;  // 32 .. 255: ASCII and Latin-1

// Code points of a UTF-8 string; malformed bytes are skipped.
std::vector<int> CodePoints(std::string_view text) {
  std::vector<int> out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // -1 marks an invalid character. The lead byte gives the top bits and the number of
    // continuation bytes, each adding six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 =
    // 233.
    int cp = -1, extra = 0;
    if (c < 0x80)
      cp = c;
    else if ((c & 0xE0) == 0xC0)
      cp = c & 0x1F, extra = 1;
    else if ((c & 0xF0) == 0xE0)
      cp = c & 0x0F, extra = 2;
    else if ((c & 0xF8) == 0xF0)
      cp = c & 0x07, extra = 3;
    ++i;
    for (int k = 0; k < extra && cp >= 0; ++k, ++i) {
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
        cp = -1;
      else
        cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (cp >= 0) out.push_back(cp);
  }
  return out;
}
}  // namespace

struct FontAtlas::Baked {
  int size = 0;
  uint64_t lastUse = 0;  // the frame it was last used in
  int atlas = 0;
  unsigned texture = 0;
  std::array<stbtt_bakedchar, kCharCount> chars{};
  // Both are distances from the baseline in pixels, so descent is positive too.
  float ascent = 0, descent = 0;
};

FontAtlas::FontAtlas(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the font " + path);
  file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  stbtt_fontinfo info;
  // The emptiness test comes first because stb reads the header bytes without knowing the file's
  // length.
  if (file_.empty() || !stbtt_InitFont(&info, file_.data(), stbtt_GetFontOffsetForIndex(file_.data(), 0)))
    throw std::runtime_error("not a TrueType font: " + path);
}

FontAtlas::~FontAtlas() {
  for (auto& [size, baked] : sizes_)
    if (baked->texture) glDeleteTextures(1, &baked->texture);
}

std::string FontAtlas::DefaultFontPath() {
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf"}) {
    std::error_code ec;
    // The error_code overload does not throw, so a path that cannot be examined counts as absent.
    if (std::filesystem::exists(path, ec)) return path;
  }
  return {};
}

FontAtlas::Baked& FontAtlas::Bake(int pixelSize) {
  // Clamped before the lookup so that the key is the size really baked: requests for 300 and 256
  // share one atlas.
  pixelSize = std::clamp(pixelSize, 4, 256);
  auto it = sizes_.find(pixelSize);
  if (it != sizes_.end()) {
    it->second->lastUse = frame_;
    return *it->second;
  }
  auto baked = std::make_unique<Baked>();
  baked->size = pixelSize;
  baked->lastUse = frame_;
  // Grow the atlas until every character fits.
  std::vector<unsigned char> pixels;
  // Sides run 256, 512, 1024 and so on; 4096 is the last one tried, which bounds the loop. stb
  // returns a positive row count only when all the characters fitted.
  for (int side = 256;; side *= 2) {
    pixels.assign(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
    const int rows = stbtt_BakeFontBitmap(file_.data(), 0, static_cast<float>(pixelSize), pixels.data(), side, side,
                                          kFirstChar, kCharCount, baked->chars.data());
    if (rows > 0 || side >= 4096) {
      baked->atlas = side;
      break;
    }
  }
  stbtt_fontinfo info;
  stbtt_InitFont(&info, file_.data(), stbtt_GetFontOffsetForIndex(file_.data(), 0));
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  const float scale = stbtt_ScaleForPixelHeight(&info, static_cast<float>(pixelSize));
  // Font units become pixels, and stb's negative descent is flipped. With ascent 800 and descent
  // -200, a size of 20 gives a scale of 0.02, hence 16 and 4.
  baked->ascent = static_cast<float>(ascent) * scale;
  baked->descent = -static_cast<float>(descent) * scale;

  glGenTextures(1, &baked->texture);
  glBindTexture(GL_TEXTURE_2D, baked->texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Coverage goes into the red channel, which the UI fragment shader reads as alpha.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, baked->atlas, baked->atlas, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
  // The default minification filter expects mipmaps; with a linear one the single level is a
  // complete texture.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The map holds pointers, so this reference survives the baking of other sizes, until NextFrame
  // evicts this one.
  return *sizes_.emplace(pixelSize, std::move(baked)).first->second;
}

unsigned FontAtlas::Texture(int pixelSize) { return Bake(pixelSize).texture; }

void FontAtlas::NextFrame() {
  while (sizes_.size() > kMaxAtlases) {
    auto oldest = std::min_element(sizes_.begin(), sizes_.end(),
                                   [](const auto& a, const auto& b) { return a.second->lastUse < b.second->lastUse; });
    // No stamp can be later than frame_, so if the oldest equals it, all do, and the cache stays
    // above its bound for now.
    if (oldest->second->lastUse == frame_) break;  // all in use by the frame just drawn
    if (oldest->second->texture) glDeleteTextures(1, &oldest->second->texture);
    sizes_.erase(oldest);
  }
  // Advanced after evicting, so that the comparison above is with the frame that has just ended.
  ++frame_;
}

void FontAtlas::Metrics(int pixelSize, float& ascent, float& descent) {
  const Baked& b = Bake(pixelSize);
  ascent = b.ascent;
  descent = b.descent;
}

std::vector<GlyphQuad> FontAtlas::Layout(std::string_view text, int pixelSize, float& width) {
  Baked& b = Bake(pixelSize);
  std::vector<GlyphQuad> quads;
  float x = 0.0f, y = 0.0f;
  for (int cp : CodePoints(text)) {
    // Skipped characters, such as a newline, add no quad and no advance.
    if (cp < kFirstChar || cp >= kFirstChar + kCharCount) continue;
    stbtt_aligned_quad q;
    // Moves x on by the character's advance; y stays 0. A glyph from -10 to 2 in stb's y is stored
    // as -2 to 10, with its v coordinates swapped to match.
    stbtt_GetBakedQuad(b.chars.data(), b.atlas, b.atlas, cp - kFirstChar, &x, &y, &q, 1);
    // stb's y grows downwards from the baseline; the screen's grows upwards.
    quads.push_back({q.x0, -q.y1, q.x1, -q.y0, q.s0, q.t1, q.s1, q.t0});
  }
  width = x;
  return quads;
}

}  // namespace core::gfx
