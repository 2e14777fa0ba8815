#pragma once

#include <string>

namespace core::gfx {

/// A linked GLSL ES 3.00 program. Needs a current GL context; throws
/// std::runtime_error with the driver's log when a stage fails to compile or
/// the program fails to link.
class GlProgram {
 public:
  GlProgram(const char* vertexSource, const char* fragmentSource, const std::string& name);
  ~GlProgram();
  GlProgram(const GlProgram&) = delete;
  GlProgram& operator=(const GlProgram&) = delete;

  unsigned Id() const { return id_; }
  /// -1 when the program has no such active uniform.
  int Uniform(const char* name) const;

 private:
  unsigned id_ = 0;
};

/// The renderer's passes over its draw lists.
enum class MeshPass {
  Lit,          // meshes with their materials
  VertexColor,  // particles and gizmos: a colour per vertex, no light
  Shadow,       // meshes carried onto the ground, one flat colour
};

/// What one mesh program draws. Each combination is a program of its own,
/// built from one source with a #define per feature, so no vertex or
/// fragment pays for a branch it never takes.
struct MeshFeatures {
  MeshPass pass = MeshPass::Lit;
  bool skinned = false;   // a bone palette in the uniform block "Bones"
  bool textured = false;  // Lit: the colour times "_MainTex"
  bool unlit = false;     // Lit: shaders named "Unlit...", the colour as it is
  bool dissolve = false;  // Lit: discards what "_Destruction" has eaten (no early depth test)
  bool twoSided = false;  // Lit: back faces drawn too, lit on the side that faces the eye
  bool round = false;     // VertexColor: billboards drawn as soft discs

  /// A small number naming the combination (the features that matter for the pass).
  int Key() const;
};

/// The two stages of a mesh program with `features` (GLSL ES 3.00).
std::string MeshVertexShader(const MeshFeatures& features);
std::string MeshFragmentShader(const MeshFeatures& features);

/// Screen-space quads for the UI: pixel positions, a colour and an alpha mask
/// (the font atlas; a white texel for plain rects).
extern const char* const kUiVertexShader;
extern const char* const kUiFragmentShader;

/// Bones the palette holds; a skinned renderer with more is skinned on the CPU.
inline constexpr int kMaxPaletteBones = 128;

}  // namespace core::gfx
