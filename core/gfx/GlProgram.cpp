/*
 * Compiles a vertex and a fragment stage, links them into one GL program and reports a failure as
 * an exception carrying the driver's log. The constructor drives Compile and InfoLog and releases
 * the GL objects it made before it throws, so a constructed object holds a linked program. The
 * shader sources further down fix the attribute locations, uniform names and block layout that the
 * vertex buffers and the renderer have to match.
 */
#include "core/gfx/GlProgram.h"

#include <GLES3/gl3.h>

#include <stdexcept>
#include <vector>

namespace core::gfx {

namespace {

// The reported length counts the terminating zero. With no log it is 0: the buffer still gets one
// zeroed char and GL writes nothing, so the result is an empty string.
std::string InfoLog(GLuint object, bool program) {
  GLint length = 0;
  program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length) : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 1));
  program ? glGetProgramInfoLog(object, length, nullptr, text.data())
          : glGetShaderInfoLog(object, length, nullptr, text.data());
  return text.data();
}

// Returns a shader that the caller must delete. On failure the log is read first, since it goes
// away with the shader.
GLuint Compile(GLenum stage, const char* source, const std::string& name) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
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
  // No destructor runs for an object whose constructor throws, so the vertex shader has to be
  // released by hand.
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
  // Attached shaders are only marked for deletion; GL keeps them until the program itself is
  // deleted.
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

int GlProgram::Uniform(const char* name) const { return glGetUniformLocation(id_, name); }

// Palette matrices already lead to world space, so the weighted blend replaces uModel instead of
// multiplying it. Dividing by the sum normalises: weights 1, 1, 0, 0 give the average of two
// bones. A sum of zero falls back to uModel. uShadow moves only gl_Position, so vWorld stays the
// unprojected point.
const char* const kMeshVertexShader = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in ivec4 aBones;
layout(location = 4) in vec4 aWeights;
layout(location = 5) in vec4 aColor;

layout(std140) uniform Bones { mat4 uBones[128]; };

uniform mat4 uViewProj;
uniform mat4 uModel;
uniform mat4 uShadow;  // identity, or the projection onto the ground
uniform bool uSkinned;
uniform int uBoneCount;

out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;

void main() {
  mat4 m = uModel;
  if (uSkinned) {
    float sum = aWeights.x + aWeights.y + aWeights.z + aWeights.w;
    if (sum > 0.0) {
      ivec4 b = clamp(aBones, ivec4(0), ivec4(uBoneCount - 1));
      // Zero weights drop out whatever bone they name, as on the CPU.
      m = (uBones[b.x] * aWeights.x + uBones[b.y] * aWeights.y + uBones[b.z] * aWeights.z +
           uBones[b.w] * aWeights.w) / sum;
    }
  }
  vec4 world = m * vec4(aPosition, 1.0);
  vWorld = world.xyz;
  vNormal = transpose(inverse(mat3(m))) * aNormal;
  vUv = aUv;
  vColor = aColor;
  gl_Position = uViewProj * (uShadow * world);
}
)";

const char* const kMeshFragmentShader = R"(#version 300 es
precision highp float;
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;

uniform vec4 uColor;
uniform bool uHasTexture;
uniform sampler2D uTexture;
uniform vec3 uLightDir;  // towards the light
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform float uDestruction;  // 0 untouched .. 1 gone
uniform int uMode;           // 0 lit, 1 unlit (vertex colour), 2 shadow
uniform vec3 uEye;
uniform bool uUnlit;  // shaders named "Unlit...": the colour as it is

out vec4 fragColor;

float Noise(vec3 p) {
  vec3 i = floor(p * 24.0);
  return fract(sin(dot(i, vec3(12.9898, 78.233, 37.719))) * 43758.5453);
}

void main() {
  if (uMode == 2) {
    fragColor = vec4(0.0, 0.0, 0.0, 0.35);
    return;
  }
  if (uMode == 1) {
    fragColor = vColor * uColor;
    return;
  }
  vec4 base = uColor;
  if (uHasTexture) base *= texture(uTexture, vUv);
  float edge = 0.0;
  if (uDestruction > 0.0) {
    float n = Noise(vWorld);
    if (n < uDestruction) discard;
    edge = 1.0 - smoothstep(0.0, 0.08, n - uDestruction);
  }
  if (uUnlit) {
    fragColor = vec4(mix(base.rgb, vec3(1.0, 0.55, 0.1), edge), base.a);
    return;
  }
  vec3 n = normalize(vNormal);
  // Lit from the side that faces the eye: cut pieces and ribbons are seen
  // from both sides, whatever their winding.
  if (dot(n, uEye - vWorld) < 0.0) n = -n;
  float diffuse = max(dot(n, normalize(uLightDir)), 0.0);
  vec3 rgb = base.rgb * (uAmbient + uLightColor * diffuse);
  rgb = mix(rgb, vec3(1.0, 0.55, 0.1), edge);
  fragColor = vec4(rgb, base.a);
}
)";

// On an 800 x 600 screen, pixel (0, 0) maps to clip (-1, -1) and (400, 300) to (0, 0).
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
