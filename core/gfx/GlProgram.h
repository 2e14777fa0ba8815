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

/// The lit mesh shader: skinning with a bone palette (uniform block "Bones"),
/// main colour and texture, a directional light plus ambient, the dissolve of
/// "_Destruction", a planar shadow mode and an unlit mode (particles, gizmos).
extern const char* const kMeshVertexShader;
extern const char* const kMeshFragmentShader;
/// Screen-space quads for the UI: pixel positions, a colour and an alpha mask
/// (the font atlas; a white texel for plain rects).
extern const char* const kUiVertexShader;
extern const char* const kUiFragmentShader;

/// Bones the palette holds; a skinned renderer with more is skinned on the CPU.
inline constexpr int kMaxPaletteBones = 128;

}  // namespace core::gfx
