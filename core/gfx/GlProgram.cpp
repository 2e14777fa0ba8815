/*
 * Builds GL programs from source text and generates that text for the mesh programs. The GlProgram
 * constructor compiles both stages, links them and turns a failure into an exception carrying the
 * driver's log, after deleting the GL objects it had made. Mesh shaders come from one vertex body
 * and one fragment body, with Defines putting the version line and the feature switches in front.
 * Both stages must be generated from the same MeshFeatures, or their in and out variables will not
 * match. MeshFeatures::Key encodes the same choices as Defines, so a new feature has to go into
 * both.
 */
#include "core/gfx/GlProgram.h"

#include <GLES3/gl3.h>

#include <stdexcept>
#include <vector>

namespace core::gfx {

namespace {

std::string InfoLog(GLuint object, bool program) {
  GLint length = 0;
  program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length) : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  // The reported length includes the terminating zero and is 0 when there is no log; the one
  // zeroed byte then yields an empty string.
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 1));
  program ? glGetProgramInfoLog(object, length, nullptr, text.data())
          : glGetShaderInfoLog(object, length, nullptr, text.data());
  return text.data();
}

// The caller owns the returned shader; on failure it is deleted here and the exception names the
// program and the stage.
GLuint Compile(GLenum stage, const char* source, const std::string& name) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // The log has to be copied before the shader that holds it is deleted.
    const std::string log = InfoLog(shader, false);
    glDeleteShader(shader);
    throw std::runtime_error(name + (stage == GL_VERTEX_SHADER ? " vertex" : " fragment") + " shader: " + log);
  }
  return shader;
}

}  // namespace

GlProgram::GlProgram(const char* vertexSource, const char* fragmentSource, const std::string& name) {
  const GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource, name);
  GLuint fs = 0;
  // The destructor does not run when a constructor throws, so the vertex shader must be released
  // here.
  try {
    fs = Compile(GL_FRAGMENT_SHADER, fragmentSource, name);
  } catch (...) {
    glDeleteShader(vs);
    throw;
  }
  id_ = glCreateProgram();
  glAttachShader(id_, vs);
  glAttachShader(id_, fs);
  glLinkProgram(id_);
  // Deleting an attached shader only flags it: GL keeps it until the program goes, so the program
  // alone needs to be tracked from here on.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(id_, GL_LINK_STATUS, &ok);
  if (!ok) {
    const std::string log = InfoLog(id_, true);
    glDeleteProgram(id_);
    id_ = 0;
    throw std::runtime_error(name + " program: " + log);
  }
}

GlProgram::~GlProgram() {
  if (id_) glDeleteProgram(id_);
}

// Asks GL by name on each call. Setting a uniform at location -1 is silently ignored by GL, so
// callers can set one that a variant has compiled out.
int GlProgram::Uniform(const char* name) const { return glGetUniformLocation(id_, name); }

namespace {

// One source for every mesh program; the #define prefix picks the parts.
// Skinning blends the palette matrices by weight as BakeMesh does; normals
// take the blend's cofactor matrix (its inverse transpose up to the
// determinant, whose sign keeps mirrored poses facing out), so no matrix is
// inverted per vertex.
const char* const kMeshVertexBody = R"(
layout(location = 0) in vec3 aPosition;
#ifdef LIT
layout(location = 1) in vec3 aNormal;
#endif
#ifdef UV
layout(location = 2) in vec2 aUv;
out vec2 vUv;
#endif
#ifdef SKINNED
layout(location = 3) in ivec4 aBones;
layout(location = 4) in vec4 aWeights;
layout(std140) uniform Bones { mat4 uBones[128]; };
uniform int uBoneCount;
#endif
#ifdef VERTEX_COLOR
layout(location = 5) in vec4 aColor;
out vec4 vColor;
#endif
#ifdef SHADOW
uniform mat4 uShadow;  // the projection onto the ground
#endif
#ifdef WORLD
out vec3 vWorld;
#endif
#ifdef LIT
uniform mat3 uNormalMatrix;  // of uModel, for unskinned meshes
out vec3 vNormal;
#endif
uniform mat4 uViewProj;
uniform mat4 uModel;

void main() {
  mat4 m = uModel;
#ifdef SKINNED
  float sum = aWeights.x + aWeights.y + aWeights.z + aWeights.w;
  if (sum > 0.0) {
    ivec4 b = clamp(aBones, ivec4(0), ivec4(uBoneCount - 1));
    // Zero weights drop out whatever bone they name, as on the CPU.
    m = (uBones[b.x] * aWeights.x + uBones[b.y] * aWeights.y + uBones[b.z] * aWeights.z +
         uBones[b.w] * aWeights.w) / sum;
  }
#endif
  vec4 world = m * vec4(aPosition, 1.0);
#ifdef WORLD
  vWorld = world.xyz;
#endif
#ifdef LIT
#ifdef SKINNED
  mat3 a = mat3(m);
  mat3 cofactor = mat3(cross(a[1], a[2]), cross(a[2], a[0]), cross(a[0], a[1]));
  vNormal = (dot(a[0], cofactor[0]) < 0.0 ? -cofactor : cofactor) * aNormal;
#else
  vNormal = uNormalMatrix * aNormal;
#endif
#endif
#ifdef UV
  vUv = aUv;
#endif
#ifdef VERTEX_COLOR
  vColor = aColor;
#endif
#ifdef SHADOW
  world = uShadow * world;
#endif
  gl_Position = uViewProj * world;
}
)";

const char* const kMeshFragmentBody = R"(
precision highp float;
out vec4 fragColor;
#ifdef SHADOW
void main() { fragColor = vec4(0.0, 0.0, 0.0, 0.35); }
#endif

#ifdef VERTEX_COLOR
in vec4 vColor;
#ifdef UV
in vec2 vUv;  // the billboard's corner, -1..1
#endif
void main() {
  fragColor = vColor;
#ifdef ROUND
  float d = length(vUv);
  if (d > 1.0) discard;
  fragColor.a *= 1.0 - d * d;
#endif
}
#endif

#ifdef MATERIAL
uniform vec4 uColor;
#ifdef TEXTURED
in vec2 vUv;
uniform sampler2D uTexture;
#endif
#ifdef WORLD
in vec3 vWorld;
#endif
#ifdef LIT
in vec3 vNormal;
uniform vec3 uLightDir;  // unit, towards the light
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uEye;
#endif
#ifdef DISSOLVE
uniform float uDestruction;  // 0 untouched .. 1 gone

float Noise(vec3 p) {
  vec3 i = floor(p * 24.0);
  return fract(sin(dot(i, vec3(12.9898, 78.233, 37.719))) * 43758.5453);
}
#endif

void main() {
  vec4 base = uColor;
#ifdef TEXTURED
  base *= texture(uTexture, vUv);
#endif
  vec3 rgb = base.rgb;
#ifdef LIT
  vec3 n = normalize(vNormal);
#ifdef TWO_SIDED
  // Lit from the side that faces the eye: open meshes (ribbons, uncapped
  // pieces) are seen from both sides, whatever their winding.
  if (dot(n, uEye - vWorld) < 0.0) n = -n;
#endif
  rgb *= uAmbient + uLightColor * max(dot(n, uLightDir), 0.0);
#endif
#ifdef DISSOLVE
  float cell = Noise(vWorld);
  if (cell < uDestruction) discard;
  rgb = mix(rgb, vec3(1.0, 0.55, 0.1), 1.0 - smoothstep(0.0, 0.08, cell - uDestruction));
#endif
  fragColor = vec4(rgb, base.a);
}
#endif
)";

std::string Defines(const MeshFeatures& f) {
  // GLSL requires the version directive before anything else, so the defines and the body can only
  // follow it.
  std::string out = "#version 300 es\n";
  auto define = [&](const char* name) { out += std::string("#define ") + name + " 1\n"; };
  // Independent of the pass, because a shadow has to take the same pose as the mesh that casts it.
  if (f.skinned) define("SKINNED");
  switch (f.pass) {
    case MeshPass::Shadow:
      define("SHADOW");
      break;
    case MeshPass::VertexColor:
      define("VERTEX_COLOR");
      // The disc is cut by the length of vUv, so ROUND does not compile without UV.
      if (f.round) {
        define("ROUND");
        define("UV");
      }
      break;
    case MeshPass::Lit:
      define("MATERIAL");
      if (!f.unlit) define("LIT");
      // WORLD must be on wherever the fragment stage reads vWorld: for the direction to the eye in
      // two-sided lighting and for the dissolve noise. An unlit dissolving mesh therefore gets
      // WORLD without LIT.
      if ((!f.unlit && f.twoSided) || f.dissolve) define("WORLD");
      if (!f.unlit && f.twoSided) define("TWO_SIDED");
      if (f.textured) {
        define("TEXTURED");
        define("UV");
      }
      if (f.dissolve) define("DISSOLVE");
      break;
  }
  return out;
}

}  // namespace

// The pass fills the two lowest bits and each feature has one bit above them, so a lit, skinned,
// textured mesh gives 0 | 4 | 8 = 12. Features the pass ignores are masked out, letting equal
// programs share a key: a shadow gives 2 whether textured or not. Pass values above 3 would run
// into the skinned bit.
int MeshFeatures::Key() const {
  const bool lit = pass == MeshPass::Lit, vertexColor = pass == MeshPass::VertexColor;
  return static_cast<int>(pass) | (skinned ? 4 : 0) | (lit && textured ? 8 : 0) | (lit && unlit ? 16 : 0) |
         (lit && dissolve ? 32 : 0) | (vertexColor && round ? 64 : 0) | (lit && !unlit && twoSided ? 128 : 0);
}

// The body spells out the palette size as 128, so it has to change together with kMaxPaletteBones.
std::string MeshVertexShader(const MeshFeatures& features) { return Defines(features) + kMeshVertexBody; }

std::string MeshFragmentShader(const MeshFeatures& features) { return Defines(features) + kMeshFragmentBody; }

// Maps pixels to clip space: on a screen 800 wide, x = 200 gives 0.25 * 2 - 1 = -0.5, and y = 0
// lands on the bottom edge at -1.
const char* const kUiVertexShader = R"(#version 300 es
layout(location = 0) in vec2 aPosition;  // pixels, origin bottom-left
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = vec4(aPosition / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The mask scales alpha alone and leaves the colour unmultiplied, so blending has to weight the
// source by its alpha.
const char* const kUiFragmentShader = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uMask;
out vec4 fragColor;
void main() {
  fragColor = vec4(vColor.rgb, vColor.a * texture(uMask, vUv).r);
}
)";

}  // namespace core::gfx
