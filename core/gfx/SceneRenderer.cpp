/*
 * Draws a frame of the scene with OpenGL ES 3, to the window or to an offscreen framebuffer that
 * can be read back or presented later. DrawFrame picks the camera, then Collect turns the active
 * renderers into draw items and bone palettes, and UploadPalettes must send those palettes before
 * DrawItems uses them. Opaque items go first, then ground shadows, blended items, particles and
 * gizmos, and last the UI and overlays on top. Impl holds the GL objects and caches that outlive a
 * frame, plus lists refilled per frame. A current GL context is needed from construction to
 * destruction.
 */
#include "core/gfx/SceneRenderer.h"

#include <GLES3/gl3.h>
#include <fmt/format.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "core/engine/ComponentList.h"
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
// Shadows land on this one plane, whatever geometry really lies under the body.
constexpr float kGroundY = 0.0f;
constexpr int kParticlesPerSystem = 28;
// A palette's slot in the frame's bone buffer: the whole block, since WebGL2
// refuses a draw whose bound range is smaller than the block.
constexpr GLsizeiptr kPaletteBytes = kMaxPaletteBones * static_cast<GLsizeiptr>(sizeof(Mat4));

// Projects world points along the light onto the plane y = ground (a hair
// above it, so the shadow wins the depth test against the floor).
Mat4 GroundShadowMatrix(Vec3 toLight, float ground) {
  // Needs toLight.y to be non-zero. With kToLight, x/y is 0.35 and z/y is -0.45, so the point (0,
  // 2, 0) lands at x = -0.35 * 1.996 = -0.6986, y = 0.004, z = 0.45 * 1.996 = 0.8982.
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

// A repeatable pseudo-random fraction: the same i and salt give the same value in every frame, so
// particles need no stored state. Different salts give one particle unrelated values.
float Hash(int i, int salt) {
  const float v = std::sin(static_cast<float>(i) * 12.9898f + static_cast<float>(salt) * 78.233f) * 43758.5453f;
  return v - std::floor(v);
}

// Determinant of the upper-left 3x3 part, so translation plays no role. Only its sign is used
// here: negative means the transform mirrors and reverses triangle winding.
float Determinant3(const Mat4& m) {
  return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) - m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
         m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

// A null material counts as one-sided.
bool DoubleSided(const Material* m) { return m && m->GetFloat("_DoubleSided") > 0.0f; }

// One submesh of one renderer, ready to draw. Collect rebuilds these each time it runs, and both
// the lit and the shadow pass read the same items.
struct DrawItem {
  // Not owned: a plain pointer from MeshCache::Get, good for the current frame's draws only, which
  // is why Sweep comes after them.
  const GpuMesh* mesh = nullptr;
  int submesh = 0;
  std::shared_ptr<Material> material;
  Mat4 model;
  int palette = -1;  // skinned: the slot of its palette in the frame's bone buffer
  int bones = 0;     // bones in that palette
  bool shadow = false;
  // Back faces culled (a closed mesh whose material does not ask for both
  // sides), and which window winding is the outside of this draw.
  bool cull = false;
  bool frontCcw = true;
  float depth = 0.0f;  // along the view, for sorting blended draws
};

// The layout is repeated in the attribute pointers set up by the SceneRenderer constructor:
// position at byte 0, colour at 12, corner at 28, stride 36. Change both together.
struct LineVertex {
  float x, y, z;
  float r, g, b, a;
  float u = 0, v = 0;  // particles: the corner of the billboard, -1..1
};

// A mesh program and where its uniforms are (-1: the variant has none).
struct MeshProgram {
  std::unique_ptr<GlProgram> program;
  int uViewProj = -1, uModel = -1, uShadow = -1, uBoneCount = -1, uColor = -1, uTexture = -1, uLightDir = -1,
      uLightColor = -1, uAmbient = -1, uDestruction = -1, uEye = -1, uNormalMatrix = -1;
  // Impl::frame is raised before the first Use, so -1 never matches and a new program gets its
  // uniforms.
  int frame = -1;  // the frame whose uniforms it holds
};

}  // namespace

// The particle and gizmo lists are emptied by DrawLines, the item lists and bone staging by
// Collect; clearing rather than freeing keeps their memory for the next frame.
struct SceneRenderer::Impl {
  std::unique_ptr<UiPainter> ui;
  MeshCache meshes;
  unsigned boneBlock = 0;
  GLsizeiptr paletteStride = kPaletteBytes;  // kPaletteBytes rounded up to the buffer offset alignment
  // Bytes allocated for boneBlock so far; it only grows.
  GLsizeiptr boneBlockSize = 0;
  std::vector<unsigned char> boneStaging;  // the frame's palettes, one slot each
  unsigned framebuffer = 0, colorBuffer = 0, depthBuffer = 0;
  int width = 0, height = 0;
  unsigned lineVao = 0, lineBuffer = 0;
  std::map<std::string, unsigned> textures;  // by file name; 0: could not be read
  std::vector<DrawItem> opaque, blended;
  std::vector<LineVertex> lines, triangles, particles;
  std::vector<SkinnedMeshRenderer*> skinned;
  ComponentList<SkinnedMeshRenderer> skinnedRenderers;
  ComponentList<MeshRenderer> meshRenderers;
  ComponentList<ParticleSystem> particleSystems;
  ComponentList<Canvas> canvases;
  ComponentList<Camera> cameras;

  // Mesh programs by MeshFeatures::Key(), built on first use.
  std::unordered_map<int, MeshProgram> programs;
  // Points into `programs`; unordered_map does not move its elements when it grows, so building
  // another variant leaves this valid. DrawFrame resets it to null, so the first Use of a frame
  // binds its program whatever was bound in between.
  MeshProgram* current = nullptr;
  // Counts the frames drawn with a camera; a MeshProgram whose own number differs holds stale view
  // and light uniforms.
  int frame = 0;
  Mat4 viewProj;
  Vec3 eye;
  bool viewMirrored = false;  // the view flips handedness
  // The GL state the draws leave, so that each sets only what changes.
  int cullState = -1;   // -1 unknown, 0 off, 1 on
  int frontState = -1;  // -1 unknown, 0 clockwise, 1 counter-clockwise

  // Returns the cached variant or compiles it on the spot, which can stall the frame that first
  // needs it. The reference stays valid when further variants are added.
  MeshProgram& Program(const MeshFeatures& features) {
    auto it = programs.find(features.Key());
    if (it != programs.end()) return it->second;
    MeshProgram p;
    const std::string name = fmt::format("mesh {}", features.Key());
    p.program =
        std::make_unique<GlProgram>(MeshVertexShader(features).c_str(), MeshFragmentShader(features).c_str(), name);
    const GlProgram& g = *p.program;
    p.uViewProj = g.Uniform("uViewProj");
    p.uModel = g.Uniform("uModel");
    p.uShadow = g.Uniform("uShadow");
    p.uBoneCount = g.Uniform("uBoneCount");
    p.uColor = g.Uniform("uColor");
    p.uTexture = g.Uniform("uTexture");
    p.uLightDir = g.Uniform("uLightDir");
    p.uLightColor = g.Uniform("uLightColor");
    p.uAmbient = g.Uniform("uAmbient");
    p.uDestruction = g.Uniform("uDestruction");
    p.uEye = g.Uniform("uEye");
    p.uNormalMatrix = g.Uniform("uNormalMatrix");
    // Ties the block to binding point 0, the one DrawItems binds palette ranges to. Done for
    // skinned variants only: elsewhere the index lookup would fail and the binding call would be a
    // GL error.
    if (features.skinned) glUniformBlockBinding(g.Id(), glGetUniformBlockIndex(g.Id(), "Bones"), 0);
    return programs.emplace(features.Key(), std::move(p)).first->second;
  }

  // Makes the program current, with this frame's view and light.
  MeshProgram& Use(const MeshFeatures& features) {
    // Needs viewProj, eye and frame to be set for the current frame before the first call, as they
    // are uploaded only once per frame and program.
    MeshProgram& p = Program(features);
    if (current != &p) {
      glUseProgram(p.program->Id());
      current = &p;
    }
    // Uniform values belong to the program object and survive switching to another one, so a
    // program used again in the same frame needs no second upload.
    if (p.frame != frame) {
      p.frame = frame;
      glUniformMatrix4fv(p.uViewProj, 1, GL_FALSE, viewProj.m.data());
      if (p.uShadow >= 0) {
        const Mat4 shadow = GroundShadowMatrix(kToLight, kGroundY);
        glUniformMatrix4fv(p.uShadow, 1, GL_FALSE, shadow.m.data());
      }
      // A variant lacking one of these has location -1, which GL silently ignores, so no checks
      // are needed. Only the shadow matrix above is tested, to spare building it.
      glUniform3f(p.uLightDir, kToLight.x, kToLight.y, kToLight.z);
      glUniform3f(p.uEye, eye.x, eye.y, eye.z);
      glUniform3f(p.uLightColor, 0.75f, 0.73f, 0.7f);
      glUniform3f(p.uAmbient, 0.38f, 0.4f, 0.45f);
      // Texture unit 0, the unit DrawItems activates before binding.
      glUniform1i(p.uTexture, 0);
    }
    return p;
  }

  void SetCulling(bool cull, bool frontCcw) {
    if (static_cast<int>(cull) != cullState) {
      cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
      cullState = cull;
    }
    // The winding is touched only while culling is on. With it off GL keeps the last winding, and
    // frontState goes on recording that value.
    if (cull && static_cast<int>(frontCcw) != frontState) {
      glFrontFace(frontCcw ? GL_CCW : GL_CW);
      frontState = frontCcw;
    }
  }

  // Keeps the offscreen buffers while the size stays the same and reallocates their storage, not
  // the GL names, when it changes. Throws if the driver rejects the combination.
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
    // The stencil bits are needed as well as depth: the shadow pass uses them to darken a pixel
    // only once.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      throw std::runtime_error(fmt::format("cannot make a {} x {} framebuffer", w, h));
  }

  // Returns the GL texture for a file, or 0 for an empty name or an unreadable file; DrawItems
  // takes 0 to mean the untextured variant.
  unsigned TextureOf(const std::string& name) {
    if (name.empty()) return 0;
    auto it = textures.find(name);
    if (it != textures.end()) return it->second;
    unsigned id = 0;
    int w = 0, h = 0, channels = 0;
    stbi_set_flip_vertically_on_load(1);  // UVs have their origin bottom-left
    // The final 4 makes stb expand any file to RGBA, which is what the upload below expects.
    if (unsigned char* pixels = stbi_load(name.c_str(), &w, &h, &channels, 4)) {
      glGenTextures(1, &id);
      glBindTexture(GL_TEXTURE_2D, id);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      // Required by the mipmapped minifying filter below: without a full mip chain the texture
      // would be incomplete and sample as black.
      glGenerateMipmap(GL_TEXTURE_2D);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      stbi_image_free(pixels);
    } else {
      Log::Warning(fmt::format("renderer: cannot read the texture \"{}\"; drawing its colour only", name));
    }
    // Failures are stored too, as 0, so a bad file is tried and warned about once rather than in
    // each frame.
    textures.emplace(name, id);
    return id;
  }

  void Collect(const Camera& camera, FrameStats& stats);
  void UploadPalettes(FrameStats& stats);
  void DrawItems(const std::vector<DrawItem>& items, MeshPass pass, FrameStats& stats);
  void CollectParticles(const Camera& camera, FrameStats& stats);
  void CollectGizmos(FrameStats& stats);
  void DrawLines(std::vector<LineVertex>& vertices, GLenum primitive, bool round = false);
  void DrawCanvases(FrameStats& stats);
};

// Sorts the visible work into `opaque` and `blended` and fills boneStaging. Reads eye and
// viewMirrored, so DrawFrame must set both first.
void SceneRenderer::Impl::Collect(const Camera& camera, FrameStats&) {
  opaque.clear();
  blended.clear();
  boneStaging.clear();
  const Vec3 forward = camera.transform().Forward();
  auto add = [&](const GpuMesh* gpu, Renderer& renderer, const Mat4& model, int palette, int bones, bool shadow,
                 Vec3 center) {
    const auto& materials = renderer.sharedMaterials();
    // Submeshes and materials are paired by index and the surplus of either is ignored: three
    // submeshes with two materials draw two.
    const int count = std::min<int>(static_cast<int>(gpu->submeshes.size()), static_cast<int>(materials.size()));
    // A mirroring transform (or view) turns the winding over.
    const bool mirrored = (Determinant3(model) < 0.0f) != viewMirrored;
    // With outwardWinding > 0, a plain model in a plain view stays counter-clockwise. Scaling the
    // model by (-1, 1, 1) makes the determinant negative and flips it to clockwise; if the view
    // mirrors as well, the two cancel and it is counter-clockwise again.
    const bool frontCcw = (gpu->outwardWinding > 0) != mirrored;
    for (int s = 0; s < count; ++s) {
      if (gpu->submeshes[static_cast<size_t>(s)].count == 0) continue;
      DrawItem item;
      item.mesh = gpu;
      item.submesh = s;
      item.material = materials[static_cast<size_t>(s)];
      item.model = model;
      item.palette = palette;
      item.bones = bones;
      item.shadow = shadow;
      // Distance in front of the camera along its forward axis. Submeshes of one renderer share
      // it, and the stable sorts in DrawFrame then keep them in submesh order.
      item.depth = Vec3::Dot(center - eye, forward);
      // Null for an empty material slot: the item then goes to `opaque`, and DrawItems gives it
      // the fallback colour.
      const Material* m = item.material.get();
      // Dropped before it reaches a list, so a fully destroyed part casts no shadow either.
      if (m && m->HasProperty("_Destruction") && m->GetFloat("_Destruction") >= 1.0f) continue;  // all gone
      item.cull = gpu->closed && !DoubleSided(m);
      item.frontCcw = frontCcw;
      (m && m->color().a < 1.0f ? blended : opaque).push_back(std::move(item));
    }
  };

  skinned.clear();
  for (SkinnedMeshRenderer* r : skinnedRenderers.Active())
    if (r->sharedMesh() && !r->sharedMesh()->vertices.empty()) skinned.push_back(r);
  std::vector<Mat4> palette;
  for (SkinnedMeshRenderer* r : skinned) {
    const std::shared_ptr<MeshData>& mesh = r->sharedMesh();
    const Transform& t = r->transform();
    const Vec3 center = t.Position();
    if (mesh->boneWeights.size() == mesh->vertices.size() && mesh->bindposes.size() <= kMaxPaletteBones) {
      const GpuMesh* gpu = meshes.Get(mesh);
      if (!gpu) continue;
      const Mat4 self = t.LocalToWorldMatrix();
      // As BakeMesh: the pose in the renderer's space scaled by its lossy
      // scale, placed at the renderer's position and rotation, so that a
      // renderer shrunk to nothing draws nothing.
      const Mat4 post =
          Mat4::TRS(t.Position(), t.Rotation(), Vec3::One()) * Mat4::Scale(t.LossyScale()) * t.WorldToLocalMatrix();
      // The larger of the two counts, so bones without a bind pose still get an entry. With 3
      // bones and 5 bind poses the palette has 5 matrices, and the last two keep the default
      // assigned below.
      const size_t bones = std::max(r->bones().size(), mesh->bindposes.size());
      // The default for each entry. In post * self the world-to-local and local-to-world parts
      // cancel, leaving position, rotation and lossy scale, the same as `model` below. At least
      // one entry is kept, even for a mesh without bones.
      palette.assign(std::clamp<size_t>(bones, 1, kMaxPaletteBones), post * self);
      // Bone-to-world times bind pose; a missing bone leaves its share of the
      // vertex where the unskinned mesh is drawn.
      for (size_t k = 0; k < palette.size() && k < mesh->bindposes.size(); ++k)
        if (k < r->bones().size())
          if (const Transform* bone = r->bones()[k].TryGet())
            palette[k] = post * bone->LocalToWorldMatrix() * mesh->bindposes[k];
      // Written once into the frame's bone buffer; the colour and the shadow
      // pass both bind the same slot.
      const int slot = static_cast<int>(boneStaging.size() / static_cast<size_t>(paletteStride));
      // Grows by a full stride however few bones there are, so the slot starts at an aligned
      // offset and the fixed-size range bound later lies inside the buffer.
      boneStaging.resize(boneStaging.size() + static_cast<size_t>(paletteStride));
      std::memcpy(boneStaging.data() + static_cast<size_t>(slot) * static_cast<size_t>(paletteStride), palette.data(),
                  palette.size() * sizeof(Mat4));
      // Unweighted vertices, as BakeMesh places them: scaled, without skew.
      const Mat4 model = Mat4::TRS(t.Position(), t.Rotation(), t.LossyScale());
      // If the uploaded mesh carries no skinning data, the slot is left unused and the mesh is
      // drawn rigidly with `model`.
      add(gpu, *r, model, gpu->skinned ? slot : -1, static_cast<int>(palette.size()), true, center);
    } else {
      // Too many bones for the palette (or no weights): the CPU pose.
      auto baked = std::make_shared<MeshData>();
      try {
        // A renderer that cannot be baked is skipped for this frame so the rest still draw; the
        // warning returns each frame while the failure lasts.
        r->BakeMesh(*baked);
      } catch (const std::exception& e) {
        Log::Warning(fmt::format("renderer: \"{}\" cannot be skinned: {}", r->sceneObject().Name(), e.what()));
        continue;
      }
      // Placed with unit scale, because the baked vertices already contain the lossy scale.
      if (const GpuMesh* gpu = meshes.Get(baked))
        add(gpu, *r, Mat4::TRS(t.Position(), t.Rotation(), Vec3::One()), -1, 0, true, center);
    }
  }
  for (MeshRenderer* r : meshRenderers.Active()) {
    const MeshFilter* filter = r->sceneObject().GetComponent<MeshFilter>();
    if (!filter) continue;
    const GpuMesh* gpu = meshes.Get(filter->sharedMesh());
    if (!gpu) continue;
    const Mat4 model = r->transform().LocalToWorldMatrix();
    const Bounds local = filter->sharedMesh()->GetBounds();
    // The middle of the bounds rather than the pivot, since a mesh may lie far from its own origin
    // and would sort wrongly.
    const Vec3 center = model.MultiplyPoint3x4(local.center);
    // Only meshes that belong to a Rigidbody cast a ground shadow, so fixed scenery has none;
    // skinned renderers do in any case.
    const bool body = r->sceneObject().GetComponentInParent<Rigidbody>() != nullptr;
    add(gpu, *r, model, -1, 0, body, center);
  }
}

// Sends the palettes in one upload. It must run after Collect and before the first DrawItems,
// which refers to them by slot.
void SceneRenderer::Impl::UploadPalettes(FrameStats& stats) {
  if (boneStaging.empty()) return;
  glBindBuffer(GL_UNIFORM_BUFFER, boneBlock);
  const auto size = static_cast<GLsizeiptr>(boneStaging.size());
  // Storage is reallocated only when the frame needs more than before: after a frame with 3
  // palettes, one with 2 reuses the buffer and one with 4 replaces it.
  if (size > boneBlockSize) {
    glBufferData(GL_UNIFORM_BUFFER, size, boneStaging.data(), GL_DYNAMIC_DRAW);
    boneBlockSize = size;
  } else {
    glBufferSubData(GL_UNIFORM_BUFFER, 0, size, boneStaging.data());
  }
  stats.paletteUploads = static_cast<int>(boneStaging.size() / static_cast<size_t>(paletteStride));
}

// Draws the list in the order given. Blending, depth and stencil state are the caller's; only
// program, textures, palette and culling are set here.
void SceneRenderer::Impl::DrawItems(const std::vector<DrawItem>& items, MeshPass pass, FrameStats& stats) {
  // Submeshes of one renderer follow each other with the same slot, so the range is bound once for
  // them. Being local, it starts unknown in each call.
  int boundPalette = -1;
  for (const DrawItem& item : items) {
    if (pass == MeshPass::Shadow && !item.shadow) continue;
    const Material* m = item.material.get();
    // For shadows only pass and skinned are set, so materials do not multiply the shadow variants.
    MeshFeatures features;
    features.pass = pass;
    features.skinned = item.palette >= 0;
    unsigned texture = 0;
    if (pass == MeshPass::Lit) {
      const float destruction = m && m->HasProperty("_Destruction") ? m->GetFloat("_Destruction") : 0.0f;
      texture = m ? TextureOf(m->mainTexture()) : 0;
      features.textured = texture != 0;
      // True only if the name starts with "Unlit": "Unlit/Color" matches, "Custom/Unlit" does not.
      features.unlit = m && m->shaderName().rfind("Unlit", 0) == 0;
      features.dissolve = destruction > 0.0f;
      features.twoSided = !item.cull;
      MeshProgram& p = Use(features);
      const Color c = m ? m->color() : Color(0.8f, 0.3f, 0.8f, 1.0f);  // an empty slot shows up pink
      glUniform4f(p.uColor, c.r, c.g, c.b, c.a);
      if (features.dissolve) glUniform1f(p.uDestruction, destruction);
      if (p.uNormalMatrix >= 0) {
        // The inverse transpose keeps normals perpendicular to the surface under uneven scale: for
        // scale (2, 1, 1) a normal's x is multiplied by 0.5. The nine values are the first three
        // rows of the first three columns, leaving out indices 3, 7 and 11, where the translation
        // ends up.
        const Mat4 n = item.model.Inverse().Transpose();
        const float normal[9] = {n.m[0], n.m[1], n.m[2], n.m[4], n.m[5], n.m[6], n.m[8], n.m[9], n.m[10]};
        glUniformMatrix3fv(p.uNormalMatrix, 1, GL_FALSE, normal);
      }
      if (texture) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
      }
    } else {
      Use(features);
    }
    glUniformMatrix4fv(current->uModel, 1, GL_FALSE, item.model.m.data());
    if (features.skinned) {
      if (boundPalette != item.palette) {
        // The offset must be a multiple of the driver's alignment, which paletteStride guarantees;
        // the length is the full block even for a short palette.
        glBindBufferRange(GL_UNIFORM_BUFFER, 0, boneBlock, item.palette * paletteStride, kPaletteBytes);
        boundPalette = item.palette;
      }
      glUniform1i(current->uBoneCount, item.bones);
    }
    // Flattened onto the ground, either side of a closed mesh covers its
    // shadow once: culling one of them halves the work there too.
    SetCulling(item.cull, pass == MeshPass::Shadow ? !viewMirrored : item.frontCcw);
    // range.first counts indices while glDrawElements takes a byte offset: first = 36 becomes 144.
    const GpuMesh::Range& range = item.mesh->submeshes[static_cast<size_t>(item.submesh)];
    glBindVertexArray(item.mesh->vao);
    glDrawElements(GL_TRIANGLES, range.count, GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(static_cast<size_t>(range.first) * sizeof(uint32_t)));
    ++(pass == MeshPass::Shadow ? stats.shadowDraws : stats.meshDraws);
    if (item.cull) ++stats.culledDraws;
  }
  // Leaves no mesh's vertex array bound, as a later element buffer binding would otherwise be
  // recorded in it.
  glBindVertexArray(0);
}

// Nothing is simulated or stored: particle positions follow from the system's time alone, so a
// paused system is drawn frozen at its current time.
void SceneRenderer::Impl::CollectParticles(const Camera& camera, FrameStats& stats) {
  const Vec3 right = camera.transform().Right();
  const Vec3 up = camera.transform().Up();
  for (ParticleSystem* p : particleSystems.Active()) {
    if (!p->isPlaying() && !p->isPaused()) continue;
    // The floor keeps the division below valid for a zero duration.
    const float duration = std::max(p->duration(), 0.01f);
    const float t = p->time();
    const float life = std::clamp(t / duration, 0.0f, 1.0f);
    const Vec3 origin = p->transform().Position();
    // A burst: each particle flies out along its own fixed direction and fades.
    for (int i = 0; i < kParticlesPerSystem; ++i) {
      // An angle together with an evenly spread z gives directions spread evenly over the sphere;
      // the max() guards the square root against rounding below zero.
      const float theta = Hash(i, 1) * 6.2831853f;
      const float z = Hash(i, 2) * 2.0f - 1.0f;
      const float rxy = std::sqrt(std::max(0.0f, 1.0f - z * z));
      const Vec3 dir{rxy * std::cos(theta), rxy * std::sin(theta), z};
      const float speed = 1.0f + 2.0f * Hash(i, 3);
      // Straight flight plus a fall of 2t². At t = 0.5 a particle of speed 2 is 1 unit out along
      // its direction and 0.5 lower.
      const Vec3 c = origin + dir * (speed * t) + Vec3(0.0f, -2.0f * t * t, 0.0f);
      // Half the side of the square, shrinking from 0.07 to 0.021 over the life.
      const float size = 0.07f * (1.0f - 0.7f * life);
      // Built from the camera's right and up axes, so the square faces the viewer.
      const Vec3 a = c - right * size - up * size, b = c + right * size - up * size, d = c + right * size + up * size,
                 e = c - right * size + up * size;
      const float alpha = 1.0f - life;
      const float g = 0.25f + 0.5f * Hash(i, 4);
      // Must follow the vertex order of `quad` below, a b d then a d e, since the round variant
      // cuts the square's corners by these coordinates.
      const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
      const Vec3 quad[6] = {a, b, d, a, d, e};
      for (int k = 0; k < 6; ++k)
        particles.push_back({quad[k].x, quad[k].y, quad[k].z, 1.0f, g, 0.1f, alpha, corners[k][0], corners[k][1]});
      ++stats.particles;
    }
  }
}

// Turns the recorded commands into world-space vertices, which is why DrawLines can use an
// identity model matrix.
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
        // The bits of i choose the side on x, y and z: corner 5 (binary 101) is +x, -y, +z.
        for (int i = 0; i < 8; ++i) {
          const Vec3 h{g.b.x * ((i & 1) ? 0.5f : -0.5f), g.b.y * ((i & 2) ? 0.5f : -0.5f),
                       g.b.z * ((i & 4) ? 0.5f : -0.5f)};
          corner[i] = g.matrix.MultiplyPoint3x4(g.a + h);
        }
        // Joins corners differing in one bit, starting from the one where it is clear, so the 12
        // edges come out once each: corner 0 starts three, corner 7 none.
        for (int i = 0; i < 8; ++i)
          for (int bit : {1, 2, 4})
            if (!(i & bit)) line(corner[i], corner[i | bit], g.color);
        if (g.kind == GizmoCommand::Kind::Cube) {
          // Solid faces, half transparent so what is inside still shows.
          static constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                               {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
          // Two triangles per face, 36 vertices for the cube. Their winding does not matter,
          // because DrawLines turns culling off.
          for (const auto& f : kFaces)
            for (int k : {0, 1, 2, 0, 2, 3}) {
              const Vec3& v = corner[f[k]];
              triangles.push_back({v.x, v.y, v.z, g.color.r, g.color.g, g.color.b, g.color.a * 0.5f});
            }
        }
        break;
      }
      // Solid and wire spheres look the same here: three circles of 24 segments, one around each
      // axis. The matrix is applied to the finished points, so uneven scale gives ellipses.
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

// Uploads the list, draws it and empties it. That clear is the only one these lists get, so the
// vertices would pile up from frame to frame without it.
void SceneRenderer::Impl::DrawLines(std::vector<LineVertex>& vertices, GLenum primitive, bool round) {
  if (vertices.empty()) return;
  MeshFeatures features;
  features.pass = MeshPass::VertexColor;
  features.round = round;  // particles cut their corners away
  MeshProgram& p = Use(features);
  SetCulling(false, true);
  const Mat4 identity;
  glUniformMatrix4fv(p.uModel, 1, GL_FALSE, identity.m.data());
  glBindVertexArray(lineVao);
  // Lines have no bones: the disabled aBones (ivec4) reads the generic value,
  // which must be set as an integer (WebGL2 rejects the float default).
  glVertexAttribI4i(3, 0, 0, 0, 0);
  glBindBuffer(GL_ARRAY_BUFFER, lineBuffer);
  // Replaces the whole storage rather than writing into it, as several calls per frame share this
  // buffer and an earlier draw may still be reading the old contents.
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
  // An inactive object hides its whole subtree. `reference` is the parent's rectangle in pixels,
  // which an object without a RectTransform passes on unchanged to its children.
  if (!o.ActiveSelf()) return;
  Rect rect = reference;
  if (const RectTransform* rt = o.GetComponent<RectTransform>()) {
    rect = rt->RectIn(reference, scale);
    if (const Image* image = o.GetComponent<Image>(); image && image->enabled()) {
      painter.FillRect(rect, image->Color());
      ++stats.uiQuads;
    }
    if (const Slider* slider = o.GetComponent<Slider>(); slider && slider->enabled()) {
      // For a 200 x 50 rect at the origin, scale 1 and t = 0.25: the track covers y 20 to 30, the
      // filled part is 50 wide, and the 40-pixel handle spans x 30 to 70. At either end the handle
      // overhangs the track by half its width.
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
      // Rounded to whole pixels and at least 1: size 14 at scale 1.5 becomes 21.
      const int size = std::max(1, static_cast<int>(std::lround(static_cast<float>(text->FontSize()) * scale)));
      painter.Text(rect, text->GetText(), size, text->Color());
      ++stats.uiQuads;
    }
  }
  for (Transform* child : o.transform().Children()) {
    SceneObject& c = child->sceneObject();
    // A disabled nested canvas hides everything below it; an enabled one is drawn in place with
    // the root's scale.
    if (const Canvas* nested = c.GetComponent<Canvas>(); nested && !nested->enabled()) continue;
    DrawUiTree(c, rect, scale, painter, stats);
  }
}

}  // namespace

// Starts from the root canvases only, as nested ones are reached by DrawUiTree. Components on the
// root object itself are not drawn, just its children.
void SceneRenderer::Impl::DrawCanvases(FrameStats& stats) {
  std::vector<Canvas*> roots;
  for (Canvas* c : canvases.Active())
    if (c->IsRootCanvas()) roots.push_back(c);
  Canvas::SortInDrawOrder(roots);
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
  // The programs every frame uses, and the particles' of the cut's sparks,
  // built now so a shader error shows at once and the hit's frame does not
  // wait for a compile; the rarer variants follow on first use.
  for (bool round : {false, true}) {
    MeshFeatures vertexColor;
    vertexColor.pass = MeshPass::VertexColor;
    vertexColor.round = round;
    s.Program(vertexColor);
  }
  for (bool skinned : {false, true}) {
    MeshFeatures lit;
    lit.skinned = skinned;
    s.Program(lit);
    lit.twoSided = true;
    s.Program(lit);
    // Cleared before the copy because DrawItems does not set twoSided for shadows; the features
    // here must match those to find the same program.
    lit.twoSided = false;
    MeshFeatures shadow = lit;
    shadow.pass = MeshPass::Shadow;
    s.Program(shadow);
  }
  GLint alignment = 1;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
  // Guards the division below against a zero from the query.
  alignment = std::max<GLint>(alignment, 1);
  // Rounds up to a multiple of the alignment: with an alignment of 256, a size of 1000 would give
  // 1255 / 256 = 4, times 256 = 1024.
  s.paletteStride = (kPaletteBytes + alignment - 1) / alignment * alignment;
  glGenBuffers(1, &s.boneBlock);

  glGenVertexArrays(1, &s.lineVao);
  glGenBuffers(1, &s.lineBuffer);
  glBindVertexArray(s.lineVao);
  glBindBuffer(GL_ARRAY_BUFFER, s.lineBuffer);
  // The vertex array records these pointers together with the buffer bound now, so DrawLines need
  // not set them again. The locations 0, 5 and 2 must agree with the VertexColor shader's inputs.
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex), nullptr);
  glEnableVertexAttribArray(5);
  glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                        reinterpret_cast<const void*>(offsetof(LineVertex, r)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                        reinterpret_cast<const void*>(offsetof(LineVertex, u)));
  glBindVertexArray(0);

  std::shared_ptr<FontAtlas> font;
  const std::string fontPath = FontAtlas::DefaultFontPath();
  if (fontPath.empty()) {
    Log::Warning("renderer: no font found (install fonts-dejavu-core); UI text is not drawn");
  } else {
    font = std::make_shared<FontAtlas>(fontPath);
  }
  // Created even without a font, since DrawFrame uses the painter unconditionally.
  s.ui = std::make_unique<UiPainter>(font);
}

// The framebuffer objects exist only if an offscreen frame was ever drawn. The programs, mesh
// cache and UI painter go afterwards, with impl_.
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

// With drawing off nothing is touched: the statistics, the frame count and the last image stay as
// they were.
void SceneRenderer::Render() {
  if (drawing_) DrawFrame();
}

// Textures and programs are kept. The item lists may still point at cached meshes, but Collect
// empties them before the next draw.
void SceneRenderer::OnEngineReset() { impl_->meshes.Clear(); }

int SceneRenderer::MeshUploads() const { return impl_->meshes.Uploads(); }

void SceneRenderer::DrawFrame() {
  Impl& s = *impl_;
  stats_ = {};
  const bool window = target_ == DrawTarget::Window;
  if (window) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, Screen::Width(), Screen::Height());
  } else {
    s.Resize(Screen::Width(), Screen::Height());
    glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    glViewport(0, 0, s.width, s.height);
  }
  // glClear obeys the scissor test and the depth and stencil masks, so what earlier drawing left
  // behind must be undone first or the clear would be partial.
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glClearColor(kSky.r, kSky.g, kSky.b, 1.0f);
  glClearDepthf(1.0f);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // Other code may have changed GL state since the last frame, so the first SetCulling and Use
  // must not trust the remembered values.
  s.cullState = s.frontState = -1;
  s.current = nullptr;
  const int uploadsBefore = s.meshes.Uploads();

  // Falls back to the first active camera. With none at all, the frame is just the sky colour and
  // the UI.
  Camera* camera = Camera::main();
  if (!camera) {
    const auto& cameras = s.cameras.Active();
    camera = cameras.empty() ? nullptr : cameras.front();
  }
  if (camera) {
    // Makes the view and light uniforms of all mesh programs stale; it has to come before the
    // first Use.
    ++s.frame;
    s.viewProj = camera->projectionMatrix() * camera->worldToCameraMatrix();
    s.eye = camera->transform().Position();
    // GL's own projection turns handedness over; a view that does not is a mirror.
    s.viewMirrored = s.viewProj.Determinant() > 0.0f;
    s.Collect(*camera, stats_);
    s.UploadPalettes(stats_);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);

    glDisable(GL_BLEND);
    // Near to far, so the depth test spares the shading of what is hidden.
    std::stable_sort(s.opaque.begin(), s.opaque.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.depth < b.depth; });
    s.DrawItems(s.opaque, MeshPass::Lit, stats_);

    // Shadows: each pixel darkened once, however many parts overlap there.
    glEnable(GL_BLEND);
    // Alpha has its own factors so an opaque target stays opaque: a source alpha of 0.5 over 1
    // gives 0.5 + 1 * 0.5 = 1.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // From here on things are tested against the opaque depth but do not write their own, until
    // the gizmo lines.
    glDepthMask(GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    // The first fragment to pass raises the stencil from 0 to 1, and later ones at that pixel then
    // fail the test for 0. This relies on the stencil having been cleared to 0.
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    s.DrawItems(s.opaque, MeshPass::Shadow, stats_);
    s.DrawItems(s.blended, MeshPass::Shadow, stats_);
    glDisable(GL_STENCIL_TEST);

    // Far to near, since blending depends on order. It runs after the shadows, so a shadow shows
    // through a transparent object in front of it.
    std::stable_sort(s.blended.begin(), s.blended.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.depth > b.depth; });
    s.DrawItems(s.blended, MeshPass::Lit, stats_);
    s.CollectParticles(*camera, stats_);
    s.CollectGizmos(stats_);
    s.DrawLines(s.triangles, GL_TRIANGLES);
    s.DrawLines(s.particles, GL_TRIANGLES, /*round=*/true);
    glDepthMask(GL_TRUE);
    s.DrawLines(s.lines, GL_LINES);
    // Leaves culling off for the UI drawn below.
    s.SetCulling(false, true);
    // Only after the frame's last mesh draw, as the items hold plain pointers into the cache.
    s.meshes.Sweep();
  }
  // Depth and stencil are done with: a tiled GPU then never writes them back to memory.
  if (window) {
    // The window's framebuffer takes GL_DEPTH and GL_STENCIL here, a framebuffer object its
    // attachment names; mixing them up is a GL error.
    const GLenum attachments[] = {GL_DEPTH, GL_STENCIL};
    glInvalidateFramebuffer(GL_FRAMEBUFFER, 2, attachments);
  } else {
    const GLenum attachments[] = {GL_DEPTH_STENCIL_ATTACHMENT};
    glInvalidateFramebuffer(GL_FRAMEBUFFER, 1, attachments);
  }
  // The cache's counter runs on across frames, so the difference is this frame's share.
  stats_.meshUploads = s.meshes.Uploads() - uploadsBefore;

  s.ui->Begin(window ? Screen::Width() : s.width, window ? Screen::Height() : s.height);
  // Overlays are added after the canvases, so they appear on top; nothing from here on may rely on
  // the depth or stencil contents.
  s.DrawCanvases(stats_);
  for (auto& overlay : overlays_) overlay(*s.ui);
  s.ui->Flush();
  // Handed to the GPU now, so it is done by the time the window shows it
  // rather than when the window asks (a software rasterizer draws here).
  if (window) glFlush();
  ++framesDrawn_;
  // Tells ReadPixels and PresentTo whether the offscreen buffer holds the latest frame.
  lastTarget_ = target_;
}

// Blocks until the GPU has completed the commands issued so far.
void SceneRenderer::Finish() const { glFinish(); }

Picture SceneRenderer::ReadPixels() const {
  const Impl& s = *impl_;
  Picture picture;
  // Gives an empty 0 x 0 picture, which WritePng refuses with an exception, unless the latest
  // frame was drawn offscreen.
  if (!s.framebuffer || lastTarget_ != DrawTarget::Offscreen) return picture;
  picture.width = s.width;
  picture.height = s.height;
  std::vector<uint8_t> rows(static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // GL's rows run bottom-up; a picture's top-down.
  picture.rgba.resize(rows.size());
  // Bytes per row. Source row y goes to height - 1 - y: with 3 rows, 0 goes to 2, 1 stays and 2
  // goes to 0. Picture::AtScreen relies on this, reading screen row 0 from the last row.
  const size_t stride = static_cast<size_t>(s.width) * 4;
  for (int y = 0; y < s.height; ++y)
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * stride), stride,
                picture.rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(s.height - 1 - y) * stride));
  return picture;
}

// Copies the last offscreen frame to the window and does nothing if the latest frame went straight
// there.
void SceneRenderer::PresentTo(int width, int height) const {
  const Impl& s = *impl_;
  if (!s.framebuffer || lastTarget_ != DrawTarget::Offscreen) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, s.framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Stretches the image over the whole given size with linear filtering; a different aspect ratio
  // distorts it, as no bars are added.
  glBlitFramebuffer(0, 0, s.width, s.height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

}  // namespace core::gfx
