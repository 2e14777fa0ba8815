#include "core/gfx/SceneRenderer.h"

#include <GLES3/gl3.h>
#include <fmt/format.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <stdexcept>

#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/gfx/FontAtlas.h"
#include "core/gfx/GlProgram.h"
#include "core/gfx/MeshCache.h"
#include "core/gfx/UiPainter.h"
#include "core/log/Log.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Camera.h"
#include "core/render/Gizmos.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/render/ParticleSystem.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "core/ui/Canvas.h"
#include "core/ui/Image.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Screen.h"
#include "core/ui/Slider.h"
#include "core/ui/Text.h"

namespace core::gfx {

namespace {

constexpr Color kSky{0.58f, 0.72f, 0.86f, 1.0f};
const Vec3 kToLight = Vec3(0.35f, 1.0f, -0.45f).Normalized();  // from the upper left, in front
constexpr float kGroundY = 0.0f;
constexpr int kParticlesPerSystem = 28;

// Projects world points along the light onto the plane y = ground (a hair
// above it, so the shadow wins the depth test against the floor).
Mat4 GroundShadowMatrix(Vec3 toLight, float ground) {
  const float lift = ground + 0.004f;
  Mat4 m;
  // p' = p - toLight * (p.y - lift) / toLight.y
  m(0, 1) = -toLight.x / toLight.y;
  m(1, 1) = 0.0f;
  m(2, 1) = -toLight.z / toLight.y;
  m(0, 3) = toLight.x / toLight.y * lift;
  m(1, 3) = lift;
  m(2, 3) = toLight.z / toLight.y * lift;
  return m;
}

float Hash(int i, int salt) {
  const float v = std::sin(static_cast<float>(i) * 12.9898f + static_cast<float>(salt) * 78.233f) * 43758.5453f;
  return v - std::floor(v);
}

struct DrawItem {
  const GpuMesh* mesh = nullptr;
  int submesh = 0;
  std::shared_ptr<Material> material;
  Mat4 model;
  const std::vector<Mat4>* palette = nullptr;  // skinned
  bool shadow = false;
  float depth = 0.0f;  // along the view, for sorting blended draws
};

struct LineVertex {
  float x, y, z;
  float r, g, b, a;
  float u = 0, v = 0;  // particles: the corner of the billboard, -1..1
};

}  // namespace

struct SceneRenderer::Impl {
  std::unique_ptr<GlProgram> mesh;
  std::unique_ptr<UiPainter> ui;
  MeshCache meshes;
  unsigned boneBlock = 0;
  unsigned framebuffer = 0, colorBuffer = 0, depthBuffer = 0;
  int width = 0, height = 0;
  unsigned lineVao = 0, lineBuffer = 0;
  std::map<std::string, unsigned> textures;  // by file name; 0: could not be read
  std::vector<std::vector<Mat4>> palettes;   // one per skinned renderer of the frame
  std::vector<DrawItem> opaque, blended;
  std::vector<LineVertex> lines, triangles, particles;
  // The mesh program in two builds: without the dissolve's discard (so the
  // driver keeps its early depth test) and with it, for pieces fading out.
  struct MeshShader {
    std::unique_ptr<GlProgram> program;
    int uViewProj = -1, uModel = -1, uShadow = -1, uSkinned = -1, uBoneCount = -1, uColor = -1, uHasTexture = -1,
        uTexture = -1, uLightDir = -1, uLightColor = -1, uAmbient = -1, uDestruction = -1, uMode = -1, uEye = -1,
        uUnlit = -1, uNormalMatrix = -1, uRound = -1;
  };
  MeshShader solid, dissolve, shadow;
  MeshShader* sh = nullptr;  // the one in use
  void Use(MeshShader& shader) {
    sh = &shader;
    glUseProgram(shader.program->Id());
  }

  void Resize(int w, int h) {
    if (w == width && h == height && framebuffer) return;
    if (!framebuffer) {
      glGenFramebuffers(1, &framebuffer);
      glGenRenderbuffers(1, &colorBuffer);
      glGenRenderbuffers(1, &depthBuffer);
    }
    width = w;
    height = h;
    glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      throw std::runtime_error(fmt::format("cannot make a {} x {} framebuffer", w, h));
  }

  unsigned TextureOf(const std::string& name) {
    if (name.empty()) return 0;
    auto it = textures.find(name);
    if (it != textures.end()) return it->second;
    unsigned id = 0;
    int w = 0, h = 0, channels = 0;
    stbi_set_flip_vertically_on_load(1);  // UVs have their origin bottom-left
    if (unsigned char* pixels = stbi_load(name.c_str(), &w, &h, &channels, 4)) {
      glGenTextures(1, &id);
      glBindTexture(GL_TEXTURE_2D, id);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      glGenerateMipmap(GL_TEXTURE_2D);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      stbi_image_free(pixels);
    } else {
      Log::Warning(fmt::format("renderer: cannot read the texture \"{}\"; drawing its colour only", name));
    }
    textures.emplace(name, id);
    return id;
  }

  void Collect(const Camera& camera, FrameStats& stats);
  void DrawItems(std::vector<DrawItem>& items, int mode, FrameStats& stats);
  void CollectParticles(const Camera& camera, FrameStats& stats);
  void CollectGizmos(FrameStats& stats);
  void DrawLines(std::vector<LineVertex>& vertices, GLenum primitive, bool round = false);
  void DrawCanvases(FrameStats& stats);
};

void SceneRenderer::Impl::Collect(const Camera& camera, FrameStats&) {
  opaque.clear();
  blended.clear();
  palettes.clear();
  const Vec3 eye = camera.transform().Position();
  const Vec3 forward = camera.transform().Forward();
  auto add = [&](const GpuMesh* gpu, Renderer& renderer, const Mat4& model, const std::vector<Mat4>* palette,
                 bool shadow, Vec3 center) {
    const auto& materials = renderer.sharedMaterials();
    const int count = std::min<int>(static_cast<int>(gpu->submeshes.size()), static_cast<int>(materials.size()));
    for (int s = 0; s < count; ++s) {
      if (gpu->submeshes[static_cast<size_t>(s)].count == 0) continue;
      DrawItem item{gpu,     s,      materials[static_cast<size_t>(s)], model,
                    palette, shadow, Vec3::Dot(center - eye, forward)};
      const Material* m = item.material.get();
      if (m && m->HasProperty("_Destruction") && m->GetFloat("_Destruction") >= 1.0f) continue;  // all gone
      (m && m->color().a < 1.0f ? blended : opaque).push_back(std::move(item));
    }
  };

  // Palettes are filled first: items keep pointers into this vector.
  std::vector<SkinnedMeshRenderer*> skinned;
  for (SkinnedMeshRenderer* r : FindObjectsOfType<SkinnedMeshRenderer>())
    if (r->sharedMesh() && !r->sharedMesh()->vertices.empty()) skinned.push_back(r);
  palettes.reserve(skinned.size());
  for (SkinnedMeshRenderer* r : skinned) {
    const MeshData& mesh = *r->sharedMesh();
    const Transform& t = r->transform();
    const Mat4 self = t.LocalToWorldMatrix();
    // As BakeMesh: the pose in the renderer's space scaled by its lossy scale,
    // placed at the renderer's position and rotation, so that a renderer
    // shrunk to nothing draws nothing.
    const Mat4 post =
        Mat4::TRS(t.Position(), t.Rotation(), Vec3::One()) * Mat4::Scale(t.LossyScale()) * t.WorldToLocalMatrix();
    const size_t bones = std::max(r->bones().size(), mesh.bindposes.size());
    std::vector<Mat4> palette(std::clamp<size_t>(bones, 1, kMaxPaletteBones), post * self);
    // Bone-to-world times bind pose; a missing bone leaves its share of the
    // vertex where the unskinned mesh is drawn.
    for (size_t k = 0; k < palette.size() && k < mesh.bindposes.size(); ++k)
      if (k < r->bones().size())
        if (const Transform* bone = r->bones()[k].TryGet())
          palette[k] = post * bone->LocalToWorldMatrix() * mesh.bindposes[k];
    palettes.push_back(std::move(palette));
  }
  for (size_t i = 0; i < skinned.size(); ++i) {
    SkinnedMeshRenderer* r = skinned[i];
    const std::shared_ptr<MeshData>& mesh = r->sharedMesh();
    const Vec3 center = r->transform().Position();
    if (mesh->boneWeights.size() == mesh->vertices.size() && mesh->bindposes.size() <= kMaxPaletteBones) {
      // Unweighted vertices, as BakeMesh places them: scaled, without skew.
      const Transform& t = r->transform();
      const Mat4 model = Mat4::TRS(t.Position(), t.Rotation(), t.LossyScale());
      if (const GpuMesh* gpu = meshes.Get(mesh)) add(gpu, *r, model, &palettes[i], true, center);
    } else {
      // Too many bones for the palette (or no weights): the CPU pose.
      auto baked = std::make_shared<MeshData>();
      try {
        r->BakeMesh(*baked);
      } catch (const std::exception& e) {
        Log::Warning(fmt::format("renderer: \"{}\" cannot be skinned: {}", r->sceneObject().Name(), e.what()));
        continue;
      }
      if (const GpuMesh* gpu = meshes.Get(baked))
        add(gpu, *r, Mat4::TRS(r->transform().Position(), r->transform().Rotation(), Vec3::One()), nullptr, true,
            center);
    }
  }
  for (MeshRenderer* r : FindObjectsOfType<MeshRenderer>()) {
    const MeshFilter* filter = r->sceneObject().GetComponent<MeshFilter>();
    if (!filter) continue;
    const GpuMesh* gpu = meshes.Get(filter->sharedMesh());
    if (!gpu) continue;
    const Mat4 model = r->transform().LocalToWorldMatrix();
    const Bounds local = filter->sharedMesh()->GetBounds();
    const Vec3 center = model.MultiplyPoint3x4(local.center);
    const bool body = r->sceneObject().GetComponentInParent<Rigidbody>() != nullptr;
    add(gpu, *r, model, nullptr, body, center);
  }
}

void SceneRenderer::Impl::DrawItems(std::vector<DrawItem>& items, int mode, FrameStats& stats) {
  Use(mode == 2 ? shadow : solid);
  glUniform1i(sh->uMode, mode);
  for (const DrawItem& item : items) {
    if (mode == 2 && !item.shadow) continue;
    const Material* m = item.material.get();
    const float destruction = m && m->HasProperty("_Destruction") ? m->GetFloat("_Destruction") : 0.0f;
    MeshShader& wanted = mode == 2 ? shadow : destruction > 0.0f && mode == 0 ? dissolve : solid;
    if (sh != &wanted) {
      Use(wanted);
      glUniform1i(sh->uMode, mode);
    }
    const Color c = m ? m->color() : Color(0.8f, 0.3f, 0.8f, 1.0f);  // an empty slot shows up pink
    glUniform4f(sh->uColor, c.r, c.g, c.b, c.a);
    glUniformMatrix4fv(sh->uModel, 1, GL_FALSE, item.model.m.data());
    if (sh->uNormalMatrix >= 0) {
      const Mat4 n = item.model.Inverse().Transpose();
      const float normal[9] = {n.m[0], n.m[1], n.m[2], n.m[4], n.m[5], n.m[6], n.m[8], n.m[9], n.m[10]};
      glUniformMatrix3fv(sh->uNormalMatrix, 1, GL_FALSE, normal);
    }
    const bool skin = item.palette && item.mesh->skinned;
    glUniform1i(sh->uSkinned, skin ? 1 : 0);
    if (skin) {
      glBindBuffer(GL_UNIFORM_BUFFER, boneBlock);
      glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(item.palette->size() * sizeof(Mat4)),
                      item.palette->data());
      glUniform1i(sh->uBoneCount, static_cast<int>(item.palette->size()));
    }
    const unsigned texture = mode == 0 && m ? TextureOf(m->mainTexture()) : 0;
    glUniform1i(sh->uHasTexture, texture ? 1 : 0);
    if (texture) {
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, texture);
    }
    glUniform1f(sh->uDestruction, destruction);
    glUniform1i(sh->uUnlit, m && m->shaderName().rfind("Unlit", 0) == 0 ? 1 : 0);
    const GpuMesh::Range& range = item.mesh->submeshes[static_cast<size_t>(item.submesh)];
    glBindVertexArray(item.mesh->vao);
    glDrawElements(GL_TRIANGLES, range.count, GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(static_cast<size_t>(range.first) * sizeof(uint32_t)));
    ++(mode == 2 ? stats.shadowDraws : stats.meshDraws);
  }
  glBindVertexArray(0);
}

void SceneRenderer::Impl::CollectParticles(const Camera& camera, FrameStats& stats) {
  const Vec3 right = camera.transform().Right();
  const Vec3 up = camera.transform().Up();
  for (ParticleSystem* p : FindObjectsOfType<ParticleSystem>()) {
    if (!p->isPlaying() && !p->isPaused()) continue;
    const float duration = std::max(p->duration(), 0.01f);
    const float t = p->time();
    const float life = std::clamp(t / duration, 0.0f, 1.0f);
    const Vec3 origin = p->transform().Position();
    // A burst: each particle flies out along its own fixed direction and fades.
    for (int i = 0; i < kParticlesPerSystem; ++i) {
      const float theta = Hash(i, 1) * 6.2831853f;
      const float z = Hash(i, 2) * 2.0f - 1.0f;
      const float rxy = std::sqrt(std::max(0.0f, 1.0f - z * z));
      const Vec3 dir{rxy * std::cos(theta), rxy * std::sin(theta), z};
      const float speed = 1.0f + 2.0f * Hash(i, 3);
      const Vec3 c = origin + dir * (speed * t) + Vec3(0.0f, -2.0f * t * t, 0.0f);
      const float size = 0.07f * (1.0f - 0.7f * life);
      const Vec3 a = c - right * size - up * size, b = c + right * size - up * size, d = c + right * size + up * size,
                 e = c - right * size + up * size;
      const float alpha = 1.0f - life;
      const float g = 0.25f + 0.5f * Hash(i, 4);
      const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
      const Vec3 quad[6] = {a, b, d, a, d, e};
      for (int k = 0; k < 6; ++k)
        particles.push_back({quad[k].x, quad[k].y, quad[k].z, 1.0f, g, 0.1f, alpha, corners[k][0], corners[k][1]});
      ++stats.particles;
    }
  }
}

void SceneRenderer::Impl::CollectGizmos(FrameStats& stats) {
  if (!Gizmos::IsRecording()) return;
  auto line = [&](Vec3 a, Vec3 b, Color c) {
    lines.push_back({a.x, a.y, a.z, c.r, c.g, c.b, c.a});
    lines.push_back({b.x, b.y, b.z, c.r, c.g, c.b, c.a});
  };
  for (const GizmoCommand& g : Gizmos::Commands()) {
    ++stats.gizmos;
    switch (g.kind) {
      case GizmoCommand::Kind::Line:
        line(g.WorldA(), g.WorldB(), g.color);
        break;
      case GizmoCommand::Kind::WireCube:
      case GizmoCommand::Kind::Cube: {
        Vec3 corner[8];
        for (int i = 0; i < 8; ++i) {
          const Vec3 h{g.b.x * ((i & 1) ? 0.5f : -0.5f), g.b.y * ((i & 2) ? 0.5f : -0.5f),
                       g.b.z * ((i & 4) ? 0.5f : -0.5f)};
          corner[i] = g.matrix.MultiplyPoint3x4(g.a + h);
        }
        for (int i = 0; i < 8; ++i)
          for (int bit : {1, 2, 4})
            if (!(i & bit)) line(corner[i], corner[i | bit], g.color);
        if (g.kind == GizmoCommand::Kind::Cube) {
          // Solid faces, half transparent so what is inside still shows.
          static constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                               {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
          for (const auto& f : kFaces)
            for (int k : {0, 1, 2, 0, 2, 3}) {
              const Vec3& v = corner[f[k]];
              triangles.push_back({v.x, v.y, v.z, g.color.r, g.color.g, g.color.b, g.color.a * 0.5f});
            }
        }
        break;
      }
      case GizmoCommand::Kind::Sphere:
      case GizmoCommand::Kind::WireSphere: {
        constexpr int kSegments = 24;
        for (int axis = 0; axis < 3; ++axis)
          for (int s = 0; s < kSegments; ++s) {
            auto at = [&](int k) {
              const float a = 6.2831853f * static_cast<float>(k) / kSegments;
              const float u = std::cos(a) * g.radius, v = std::sin(a) * g.radius;
              const Vec3 offset = axis == 0 ? Vec3(0, u, v) : axis == 1 ? Vec3(u, 0, v) : Vec3(u, v, 0);
              return g.matrix.MultiplyPoint3x4(g.a + offset);
            };
            line(at(s), at(s + 1), g.color);
          }
        break;
      }
    }
  }
}

void SceneRenderer::Impl::DrawLines(std::vector<LineVertex>& vertices, GLenum primitive, bool round) {
  if (vertices.empty()) return;
  // Round particles cut their corners away: the program that may discard.
  Use(round ? dissolve : solid);
  glUniform1i(sh->uMode, 1);
  glUniform1i(sh->uRound, round ? 1 : 0);
  glUniform1i(sh->uSkinned, 0);
  glUniform1f(sh->uDestruction, 0.0f);
  glUniform4f(sh->uColor, 1, 1, 1, 1);
  const Mat4 identity;
  glUniformMatrix4fv(sh->uModel, 1, GL_FALSE, identity.m.data());
  glBindVertexArray(lineVao);
  glBindBuffer(GL_ARRAY_BUFFER, lineBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(LineVertex)), vertices.data(),
               GL_STREAM_DRAW);
  glDrawArrays(primitive, 0, static_cast<GLsizei>(vertices.size()));
  glBindVertexArray(0);
  vertices.clear();
}

namespace {

// Draw order matches the pointer order of EventSystem: parents before
// children, earlier siblings first.
void DrawUiTree(SceneObject& o, const Rect& reference, float scale, UiPainter& painter, FrameStats& stats) {
  if (!o.ActiveSelf()) return;
  Rect rect = reference;
  if (const RectTransform* rt = o.GetComponent<RectTransform>()) {
    rect = rt->RectIn(reference, scale);
    if (const Image* image = o.GetComponent<Image>(); image && image->enabled()) {
      painter.FillRect(rect, image->Color());
      ++stats.uiQuads;
    }
    if (const Slider* slider = o.GetComponent<Slider>(); slider && slider->enabled()) {
      const float t = slider->NormalizedValue();
      const Rect track{rect.x, rect.y + rect.height * 0.4f, rect.width, rect.height * 0.2f};
      painter.FillRect(track, {0.25f, 0.25f, 0.28f, 0.9f});
      painter.FillRect({track.x, track.y, track.width * t, track.height}, {0.35f, 0.65f, 1.0f, 1.0f});
      const float handle = std::min(rect.height, 40.0f * scale);
      painter.FillRect(
          {rect.x + rect.width * t - handle * 0.5f, rect.y + (rect.height - handle) * 0.5f, handle, handle},
          {0.95f, 0.95f, 0.95f, 1.0f});
      stats.uiQuads += 3;
    }
    if (const Text* text = o.GetComponent<Text>(); text && text->enabled()) {
      const int size = std::max(1, static_cast<int>(std::lround(static_cast<float>(text->FontSize()) * scale)));
      painter.Text(rect, text->GetText(), size, text->Color());
      ++stats.uiQuads;
    }
  }
  for (Transform* child : o.transform().Children()) {
    SceneObject& c = child->sceneObject();
    if (const Canvas* nested = c.GetComponent<Canvas>(); nested && !nested->enabled()) continue;
    DrawUiTree(c, rect, scale, painter, stats);
  }
}

}  // namespace

void SceneRenderer::Impl::DrawCanvases(FrameStats& stats) {
  std::vector<Canvas*> roots;
  for (Canvas* c : FindObjectsOfType<Canvas>())
    if (c->IsRootCanvas()) roots.push_back(c);
  std::stable_sort(roots.begin(), roots.end(),
                   [](const Canvas* a, const Canvas* b) { return a->SortingOrder() < b->SortingOrder(); });
  const Rect screen = Screen::FullRect();
  for (Canvas* c : roots) {
    SceneObject& o = c->sceneObject();
    for (Transform* child : o.transform().Children()) {
      SceneObject& ch = child->sceneObject();
      if (const Canvas* nested = ch.GetComponent<Canvas>(); nested && !nested->enabled()) continue;
      DrawUiTree(ch, screen, c->ScaleFactor(), *ui, stats);
    }
  }
}

SceneRenderer::SceneRenderer() : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.shadow.program = std::make_unique<GlProgram>(kShadowVertexShader, kShadowFragmentShader, "shadow");
  for (Impl::MeshShader* shader : {&s.solid, &s.dissolve, &s.shadow}) {
    const bool dissolves = shader == &s.dissolve;
    if (shader != &s.shadow)
      shader->program = std::make_unique<GlProgram>(kMeshVertexShader, MeshFragmentShader(dissolves).c_str(),
                                                    dissolves ? "dissolving mesh" : "mesh");
    const GlProgram& g = *shader->program;
    shader->uViewProj = g.Uniform("uViewProj");
    shader->uModel = g.Uniform("uModel");
    shader->uShadow = g.Uniform("uShadow");
    shader->uSkinned = g.Uniform("uSkinned");
    shader->uBoneCount = g.Uniform("uBoneCount");
    shader->uColor = g.Uniform("uColor");
    shader->uHasTexture = g.Uniform("uHasTexture");
    shader->uTexture = g.Uniform("uTexture");
    shader->uLightDir = g.Uniform("uLightDir");
    shader->uLightColor = g.Uniform("uLightColor");
    shader->uAmbient = g.Uniform("uAmbient");
    shader->uDestruction = g.Uniform("uDestruction");
    shader->uMode = g.Uniform("uMode");
    shader->uEye = g.Uniform("uEye");
    shader->uUnlit = g.Uniform("uUnlit");
    shader->uNormalMatrix = g.Uniform("uNormalMatrix");
    shader->uRound = g.Uniform("uRound");
    glUniformBlockBinding(g.Id(), glGetUniformBlockIndex(g.Id(), "Bones"), 0);
  }
  glGenBuffers(1, &s.boneBlock);
  glBindBuffer(GL_UNIFORM_BUFFER, s.boneBlock);
  glBufferData(GL_UNIFORM_BUFFER, kMaxPaletteBones * static_cast<GLsizeiptr>(sizeof(Mat4)), nullptr, GL_DYNAMIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, s.boneBlock);

  glGenVertexArrays(1, &s.lineVao);
  glGenBuffers(1, &s.lineBuffer);
  glBindVertexArray(s.lineVao);
  glBindBuffer(GL_ARRAY_BUFFER, s.lineBuffer);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex), nullptr);
  glEnableVertexAttribArray(5);
  glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                        reinterpret_cast<const void*>(offsetof(LineVertex, r)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                        reinterpret_cast<const void*>(offsetof(LineVertex, u)));
  glVertexAttrib3f(1, 0, 1, 0);
  glBindVertexArray(0);

  std::shared_ptr<FontAtlas> font;
  const std::string fontPath = FontAtlas::DefaultFontPath();
  if (fontPath.empty()) {
    Log::Warning("renderer: no font found (install fonts-dejavu-core); UI text is not drawn");
  } else {
    font = std::make_shared<FontAtlas>(fontPath);
  }
  s.ui = std::make_unique<UiPainter>(font);
}

SceneRenderer::~SceneRenderer() {
  Impl& s = *impl_;
  for (auto& [name, id] : s.textures)
    if (id) glDeleteTextures(1, &id);
  glDeleteBuffers(1, &s.boneBlock);
  glDeleteBuffers(1, &s.lineBuffer);
  glDeleteVertexArrays(1, &s.lineVao);
  if (s.framebuffer) {
    glDeleteFramebuffers(1, &s.framebuffer);
    glDeleteRenderbuffers(1, &s.colorBuffer);
    glDeleteRenderbuffers(1, &s.depthBuffer);
  }
}

void SceneRenderer::Render() {
  if (drawing_) DrawFrame();
}

void SceneRenderer::OnEngineReset() { impl_->meshes.Clear(); }

void SceneRenderer::DrawFrame() {
  Impl& s = *impl_;
  stats_ = {};
  s.Resize(Screen::Width(), Screen::Height());
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  glViewport(0, 0, s.width, s.height);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glClearColor(kSky.r, kSky.g, kSky.b, 1.0f);
  glClearDepthf(1.0f);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

  Camera* camera = Camera::main();
  if (!camera) {
    const auto cameras = FindObjectsOfType<Camera>();
    camera = cameras.empty() ? nullptr : cameras.front();
  }
  if (camera) {
    s.Collect(*camera, stats_);
    const Mat4 viewProj = camera->projectionMatrix() * camera->worldToCameraMatrix();
    const Mat4 identity;
    const Vec3 eye = camera->transform().Position();
    for (Impl::MeshShader* shader : {&s.shadow, &s.dissolve, &s.solid}) {
      s.Use(*shader);
      glUniformMatrix4fv(shader->uViewProj, 1, GL_FALSE, viewProj.m.data());
      glUniformMatrix4fv(shader->uShadow, 1, GL_FALSE, identity.m.data());
      glUniform3f(shader->uLightDir, kToLight.x, kToLight.y, kToLight.z);
      glUniform3f(shader->uEye, eye.x, eye.y, eye.z);
      glUniform3f(shader->uLightColor, 0.75f, 0.73f, 0.7f);
      glUniform3f(shader->uAmbient, 0.38f, 0.4f, 0.45f);
      glUniform1i(shader->uTexture, 0);
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);

    glDisable(GL_BLEND);
    // Near to far, so the depth test spares the shading of what is hidden.
    std::stable_sort(s.opaque.begin(), s.opaque.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.depth < b.depth; });
    s.DrawItems(s.opaque, 0, stats_);

    // Shadows: each pixel darkened once, however many parts overlap there.
    const Mat4 shadow = GroundShadowMatrix(kToLight, kGroundY);
    s.Use(s.shadow);
    glUniformMatrix4fv(s.shadow.uShadow, 1, GL_FALSE, shadow.m.data());
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    s.DrawItems(s.opaque, 2, stats_);
    s.DrawItems(s.blended, 2, stats_);
    glDisable(GL_STENCIL_TEST);

    std::stable_sort(s.blended.begin(), s.blended.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.depth > b.depth; });
    s.DrawItems(s.blended, 0, stats_);
    s.CollectParticles(*camera, stats_);
    s.CollectGizmos(stats_);
    s.DrawLines(s.triangles, GL_TRIANGLES);
    s.DrawLines(s.particles, GL_TRIANGLES, /*round=*/true);
    glDepthMask(GL_TRUE);
    s.DrawLines(s.lines, GL_LINES);
    s.meshes.Sweep();
  }

  s.ui->Begin(s.width, s.height);
  s.DrawCanvases(stats_);
  for (auto& overlay : overlays_) overlay(*s.ui);
  s.ui->Flush();
  ++framesDrawn_;
}

void SceneRenderer::Finish() const { glFinish(); }

Picture SceneRenderer::ReadPixels() const {
  const Impl& s = *impl_;
  Picture picture;
  if (!s.framebuffer) return picture;
  picture.width = s.width;
  picture.height = s.height;
  std::vector<uint8_t> rows(static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // GL's rows run bottom-up; a picture's top-down.
  picture.rgba.resize(rows.size());
  const size_t stride = static_cast<size_t>(s.width) * 4;
  for (int y = 0; y < s.height; ++y)
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * stride), stride,
                picture.rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(s.height - 1 - y) * stride));
  return picture;
}

void SceneRenderer::PresentTo(int width, int height) const {
  const Impl& s = *impl_;
  if (!s.framebuffer) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, s.framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glBlitFramebuffer(0, 0, s.width, s.height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

}  // namespace core::gfx
