#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "core/engine/Engine.h"
#include "core/gfx/FontAtlas.h"
#include "core/gfx/SceneRenderer.h"
#include "core/gfx/UiPainter.h"
#include "core/mesh/MeshData.h"
#include "core/render/Camera.h"
#include "core/render/Gizmos.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "core/ui/Screen.h"
#include "platform/window/GlWindow.h"
#include "tests/support/TestWorld.h"

using namespace core;
using core::gfx::Picture;

namespace {

// Window and Screen share this size, so points from WorldToScreenPoint can be used directly as
// pixel positions.
constexpr int kSize = 256;

// A strip standing on the origin, 0.4 wide and 2 tall, in `segments` rows.
MeshData Strip(int segments) {
  MeshData m("Strip");
  for (int i = 0; i <= segments; ++i) {
    // Needs at least one segment, since the height is divided by their number.
    const float y = 2.0f * static_cast<float>(i) / static_cast<float>(segments);
    m.vertices.push_back({-0.2f, y, 0.0f});
    m.vertices.push_back({0.2f, y, 0.0f});
    // The normals point to -z, where the fixture's camera stands.
    m.normals.push_back({0, 0, -1});
    m.normals.push_back({0, 0, -1});
  }
  std::vector<int32_t> tris;
  for (int i = 0; i < segments; ++i) {
    const int a = 2 * i;
    // Each row has two vertices, so row i starts at 2i. For the first row this gives triangles 0,
    // 2, 1 and 1, 2, 3, which share the edge 1-2 and wind the same way.
    tris.insert(tris.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
  }
  m.SetTriangles(tris, 0);
  m.RecalculateBounds();
  return m;
}

// An axis-aligned box of edge `size` around the origin, its 12 triangles wound
// counter-clockwise seen from outside (or `inward`: seen from inside), with
// face normals on vertices of their own.
MeshData Box(float size, bool inward = false) {
  MeshData m("Box");
  const float h = size * 0.5f;
  const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::vector<int32_t> tris;
  for (int axis = 0; axis < 3; ++axis)
    for (float side : {-1.0f, 1.0f}) {
      const Vec3 n = axes[axis] * side;
      const Vec3 u = axes[(axis + 1) % 3] * side, v = axes[(axis + 2) % 3];
      const int first = static_cast<int>(m.vertices.size());
      for (Vec3 corner : {-u - v, u - v, u + v, -u + v}) {
        m.vertices.push_back((n + corner) * h);
        m.normals.push_back(n);
      }
      // u x v = n: counter-clockwise seen from outside.
      const int order[6] = {0, 1, 2, 0, 2, 3};
      for (int k = 0; k < 6; ++k) tris.push_back(first + order[inward ? 5 - k : k]);
    }
  m.SetTriangles(tris, 0);
  m.RecalculateBounds();
  return m;
}

std::shared_ptr<Material> Colour(Color c) {
  auto m = std::make_shared<Material>("Test");
  m->SetColor(c);
  return m;
}

class Drawing : public ::testing::Test {
 protected:
  Drawing() {
    window::WindowOptions options;
    options.width = options.height = kSize;
    options.surface = window::Surface::Offscreen;
    window_ = window::GlWindow::Open(options);
    renderer_ = std::make_unique<gfx::SceneRenderer>();
    Screen::SetResolution(kSize, kSize);
    SceneObject& camera = CreateObject("Main Camera");
    camera.transform().SetPosition({0, 1, -5});
    camera_ = &camera.AddComponent<Camera>();
  }
  ~Drawing() override {
    Engine::Reset();
    renderer_.reset();
  }
  Picture Draw() {
    renderer_->DrawFrame();
    return renderer_->ReadPixels();
  }
  SceneObject& Object(const char* name, std::shared_ptr<MeshData> mesh, std::shared_ptr<Material> material) {
    SceneObject& o = CreateObject(name);
    o.AddComponent<MeshFilter>().SetSharedMesh(std::move(mesh));
    o.AddComponent<MeshRenderer>().SetSharedMaterials({std::move(material)});
    return o;
  }
  static int Count(const Picture& p, const std::function<bool(Picture::Pixel)>& test) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) n += test(p.AtScreen(x, y)) ? 1 : 0;
    return n;
  }
  static bool Red(Picture::Pixel p) { return p.r > 100 && p.g < 60 && p.b < 60; }
  // Red in shade too (faces turned from the light).
  static bool Reddish(Picture::Pixel p) { return p.r > 40 && p.r > 2 * p.g && p.r > 2 * p.b; }

  testing_support::TestWorld world_;
  std::unique_ptr<window::GlWindow> window_;
  std::unique_ptr<gfx::SceneRenderer> renderer_;
  Camera* camera_ = nullptr;
};

}  // namespace

// The GPU's skinning draws the very pose BakeMesh computes.
TEST_F(Drawing, GpuSkinningMatchesBakeMesh) {
  auto mesh = std::make_shared<MeshData>(Strip(16));
  SceneObject& root = CreateObject("Bones");
  SceneObject& lower = CreateObject("Lower", &root.transform());
  SceneObject& upper = CreateObject("Upper", &lower.transform());
  upper.transform().SetLocalPosition({0, 1, 0});
  // Captured while both bones are at rest, before the rotations below. Taken afterwards, the
  // matrices would cancel the pose and the strip would stay straight.
  mesh->bindposes = {lower.transform().WorldToLocalMatrix(), upper.transform().WorldToLocalMatrix()};
  for (const Vec3& v : mesh->vertices) {
    SkinWeight w;
    // The weight shifts from the lower to the upper bone between y = 0.7 and 1.3: at y = 1 it is
    // 0.3 / 0.6 = 0.5 for each. The two weights sum to 1 everywhere.
    const float t = std::clamp((v.y - 0.7f) / 0.6f, 0.0f, 1.0f);  // a soft joint at y = 1
    w.boneIndex = {0, 1, 0, 0};
    w.weight = {1.0f - t, t, 0, 0};
    mesh->boneWeights.push_back(w);
  }
  SceneObject& body = CreateObject("Body");
  auto& skinned = body.AddComponent<SkinnedMeshRenderer>();
  skinned.SetSharedMesh(mesh);
  skinned.SetBones({Ref<Transform>(lower.transform()), Ref<Transform>(upper.transform())});
  skinned.SetSharedMaterials({Colour({0.9f, 0.1f, 0.1f, 1})});
  upper.transform().SetLocalRotation(Quat::Euler(0, 0, 60));
  lower.transform().SetLocalRotation(Quat::Euler(0, 0, -15));

  const Picture gpu = Draw();
  auto baked = std::make_shared<MeshData>();
  skinned.BakeMesh(*baked);
  // Only one of the two shapes may be visible per picture, or the second draw would show both and
  // hide a difference.
  skinned.SetEnabled(false);
  Object("Baked", baked, Colour({0.9f, 0.1f, 0.1f, 1}));
  const Picture cpu = Draw();

  const int covered = Count(cpu, Red);
  ASSERT_GT(covered, 1500);
  int differ = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) differ += Red(gpu.AtScreen(x, y)) != Red(cpu.AtScreen(x, y)) ? 1 : 0;
  // Edges may differ by under 1% of the covered area; with 1600 red pixels that allows at most 15.
  EXPECT_LT(differ, covered / 100) << differ << " of " << covered << " pixels differ";
  // The bend shows: the tip leans left of the base.
  const Vec3 tip = camera_->WorldToScreenPoint(upper.transform().TransformPoint({0, 0.9f, 0}));
  // The sample lies 0.9 above the joint, just short of the strip's end at 1, so it falls inside
  // the shape and not on its edge.
  EXPECT_TRUE(Red(gpu.AtScreen(static_cast<int>(tip.x), static_cast<int>(tip.y))));
  // A renderer shrunk to nothing (a cut target on its way out) draws nothing, as its baked pose.
  Find("Baked")->SetActive(false);
  skinned.SetEnabled(true);
  body.transform().SetLocalScale(Vec3::Zero());
  EXPECT_EQ(Count(Draw(), Red), 0);
}

// "_Destruction" dissolves a piece: 0 whole, about half at 0.5, nothing at 1.
TEST_F(Drawing, DestructionDissolves) {
  auto material = Colour({0.9f, 0.1f, 0.1f, 1});
  Object("Piece", std::make_shared<MeshData>(Strip(4)), material);
  const int whole = Count(Draw(), Red);
  ASSERT_GT(whole, 1500);
  // The object shares this material, so the change reaches the next draw without touching the
  // renderer.
  material->SetFloat("_Destruction", 0.5f);
  const int half = Count(Draw(), Red);
  // Bounds of 20% and 80% leave the dissolve pattern free in its exact share; for 2000 whole
  // pixels, anything between 400 and 1600 passes.
  EXPECT_GT(half, whole / 5);
  EXPECT_LT(half, whole * 4 / 5);
  material->SetFloat("_Destruction", 1.0f);
  EXPECT_EQ(Count(Draw(), Red), 0);
}

// Alpha below 1 blends over what is behind, after the opaque draws.
TEST_F(Drawing, TransparentMaterialsBlendOverWhatIsBehind) {
  SceneObject& back = Object("Back", std::make_shared<MeshData>(Strip(1)), Colour({0.1f, 0.1f, 0.9f, 1}));
  back.transform().SetPosition({0, 0, 1});
  // Four times as wide, 1.6 against 0.4, so the farther strip still lies behind the whole width of
  // the glass.
  back.transform().SetLocalScale({4, 1, 1});
  Object("Glass", std::make_shared<MeshData>(Strip(1)), Colour({0.9f, 0.1f, 0.1f, 0.5f}));
  const Picture p = Draw();
  const Vec3 c = camera_->WorldToScreenPoint({0, 1, 0});
  const Picture::Pixel px = p.AtScreen(static_cast<int>(c.x), static_cast<int>(c.y));
  EXPECT_GT(px.r, 40);
  EXPECT_GT(px.b, 40);  // both colours show
}

// The camera's projection: a wider field of view shows the same strip
// smaller; an orthographic camera of half-height 1 fills the view with it.
TEST_F(Drawing, FieldOfViewAndOrthographicChangeTheProjectedSize) {
  Object("Strip", std::make_shared<MeshData>(Strip(4)), Colour({0.9f, 0.1f, 0.1f, 1}));
  camera_->SetFieldOfView(40);
  const int narrow = Count(Draw(), Red);
  camera_->SetFieldOfView(80);
  const int wide = Count(Draw(), Red);
  // The visible height grows with the tangent of half the angle: tan 40 / tan 20 is about 2.3,
  // which makes the area differ about 5.3 times. A factor of 2 is therefore a loose bound.
  EXPECT_GT(narrow, wide * 2);
  camera_->SetOrthographic(true);
  camera_->SetOrthographicSize(1.0f);
  const Picture ortho = Draw();
  EXPECT_TRUE(Red(ortho.AtScreen(kSize / 2, 2)));                // bottom of the strip at the bottom edge
  EXPECT_TRUE(Red(ortho.AtScreen(kSize / 2, kSize - 3)));        // its top at the top edge
  // Two units span 256 pixels, so the strip reaches about 26 pixels to either side of the centre,
  // well short of 60.
  EXPECT_FALSE(Red(ortho.AtScreen(kSize / 2 - 60, kSize / 2)));  // 0.4 wide of 2: the sides stay clear
}

// Gizmos are drawn while their recording is on, never otherwise.
TEST_F(Drawing, GizmosOnlyWhenRecording) {
  Gizmos::SetRecording(false);
  // Drops lines recorded earlier, so the first count depends only on what is drawn while recording
  // is off.
  Gizmos::Clear();
  Gizmos::SetColor({0, 1, 0, 1});
  Gizmos::DrawLine({-2, 1, 0}, {2, 1, 0});
  auto green = [](Picture::Pixel p) { return p.g > 200 && p.r < 80 && p.b < 80; };
  EXPECT_EQ(Count(Draw(), green), 0);
  Gizmos::SetRecording(true);
  Gizmos::SetColor({0, 1, 0, 1});
  Gizmos::DrawLine({-2, 1, 0}, {2, 1, 0});
  EXPECT_GT(Count(Draw(), green), 50);
  // Recording is shared static state, so it is switched off again for whatever runs next.
  Gizmos::SetRecording(false);
}

// A mesh edited in place is drawn as it is now, and only a change uploads it again.
TEST_F(Drawing, MeshEditedInPlaceIsNotDrawnStale) {
  auto mesh = std::make_shared<MeshData>(Strip(4));
  Object("Strip", mesh, Colour({0.9f, 0.1f, 0.1f, 1}));
  const int left = static_cast<int>(camera_->WorldToScreenPoint({1.0f, 1, 0}).x);
  const int middle = static_cast<int>(camera_->WorldToScreenPoint({0.0f, 1, 0}).x);
  const int row = kSize / 2;
  ASSERT_TRUE(Red(Draw().AtScreen(middle, row)));
  const int uploads = renderer_->MeshUploads();
  Draw();
  EXPECT_EQ(renderer_->MeshUploads(), uploads) << "an unchanged mesh is uploaded again";

  // Written through the public arrays, then marked.
  for (Vec3& v : mesh->vertices) v.x += 1.0f;
  mesh->MarkChanged();
  Picture moved = Draw();
  EXPECT_TRUE(Red(moved.AtScreen(left, row)));
  EXPECT_FALSE(Red(moved.AtScreen(middle, row)));
  EXPECT_EQ(renderer_->LastFrame().meshUploads, 1);

  // Through a mutator: no mark needed.
  mesh->SetTriangles({}, 0);
  EXPECT_EQ(Count(Draw(), Red), 0);
}

// Closed meshes lose their back faces; what shows from outside stays, also
// under a mirroring scale, and open meshes show both sides.
TEST_F(Drawing, BackFacesOfClosedMeshesAreCulled) {
  SceneObject& box = Object("Box", std::make_shared<MeshData>(Box(1.0f)), Colour({0.9f, 0.1f, 0.1f, 1}));
  box.transform().SetPosition({0, 1, 0});
  struct View {
    Vec3 eye;
    Vec3 scale;
  };
  for (const View& view : {View{{0, 1, -4}, {1, 1, 1}}, View{{0, 1, 4}, {1, 1, 1}}, View{{3, 3, -2}, {1, 1, 1}},
                           View{{0, 1, -4}, {-1, 1, 1}}, View{{-2, 4, 2}, {1, -1, 1}}}) {
    camera_->transform().SetPosition(view.eye);
    camera_->transform().LookAt({0, 1, 0});
    box.transform().SetLocalScale(view.scale);
    const Picture p = Draw();
    EXPECT_GT(Count(p, Reddish), 1500) << "seen from " << view.eye.x << "," << view.eye.y << "," << view.eye.z;
    EXPECT_GT(renderer_->LastFrame().culledDraws, 0);
  }
  // From inside only back faces face the eye: nothing of the box is drawn,
  // unless its material asks for both sides.
  box.transform().SetLocalScale({6, 6, 6});
  camera_->transform().SetPosition({0, 1, 0.5f});
  camera_->transform().LookAt({0, 1, 3});
  EXPECT_EQ(Count(Draw(), Reddish), 0);
  box.GetComponent<MeshRenderer>()->sharedMaterial()->SetFloat("_DoubleSided", 1);
  EXPECT_GT(Count(Draw(), Reddish), kSize * kSize / 2);
  // A box wound inside out is closed too: culled as what it is, it still shows from outside.
  box.GetComponent<MeshFilter>()->SetSharedMesh(std::make_shared<MeshData>(Box(1.0f, /*inward=*/true)));
  box.GetComponent<MeshRenderer>()->sharedMaterial()->SetFloat("_DoubleSided", 0);
  box.transform().SetLocalScale({1, 1, 1});
  camera_->transform().SetPosition({0, 1, -4});
  camera_->transform().LookAt({0, 1, 0});
  EXPECT_GT(Count(Draw(), Reddish), 1500);
  // An open strip seen from behind.
  box.SetActive(false);
  Object("Strip", std::make_shared<MeshData>(Strip(2)), Colour({0.9f, 0.1f, 0.1f, 1}));
  camera_->transform().SetPosition({0, 1, 5});
  camera_->transform().LookAt({0, 1, 0});
  EXPECT_GT(Count(Draw(), Reddish), 1000);
  EXPECT_EQ(renderer_->LastFrame().culledDraws, 0);
}

// Straight into the window's framebuffer: the scene is there, no copy was
// made, and the offscreen picture is not pretended to be that frame.
TEST_F(Drawing, WindowTargetDrawsIntoTheDefaultFramebuffer) {
  Object("Strip", std::make_shared<MeshData>(Strip(4)), Colour({0.9f, 0.1f, 0.1f, 1}));
  renderer_->SetTarget(gfx::DrawTarget::Window);
  renderer_->DrawFrame();
  EXPECT_EQ(renderer_->ReadPixels().width, 0);
  std::vector<unsigned char> rgba(static_cast<size_t>(kSize) * kSize * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  Picture window;
  window.width = window.height = kSize;
  // Bottom-up rows as GL gives them: AtScreen wants top-down.
  window.rgba.resize(rgba.size());
  for (int y = 0; y < kSize; ++y)
    std::copy_n(rgba.begin() + y * kSize * 4, kSize * 4, window.rgba.begin() + (kSize - 1 - y) * kSize * 4);
  renderer_->SetTarget(gfx::DrawTarget::Offscreen);
  const Picture offscreen = Draw();
  const int red = Count(offscreen, Red);
  ASSERT_GT(red, 1500);
  EXPECT_NEAR(Count(window, Red), red, red / 50);
}

// A window after offscreen surfaces gets a display's driver, not the offscreen
// one the first surface asked for (needs a display, e.g. under xvfb-run).
TEST(GlWindowDriver, EachSurfaceGetsItsOwnKindOfDriver) {
  window::WindowOptions options;
  options.width = options.height = 32;
  options.surface = window::Surface::Offscreen;
  window::GlWindow::Open(options).reset();
  EXPECT_EQ(window::GlWindow::VideoDriver(), "offscreen");
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display for a window";
  options.surface = window::Surface::Window;
  window::GlWindow::Open(options).reset();
  EXPECT_NE(window::GlWindow::VideoDriver(), "offscreen");
  options.surface = window::Surface::Offscreen;
  window::GlWindow::Open(options).reset();
  EXPECT_EQ(window::GlWindow::VideoDriver(), "offscreen");
}

// Labels at ever new sizes (a window resized again and again) keep a bounded
// number of atlases, and a frame that needs more than the bound draws them all.
TEST_F(Drawing, FontAtlasesAreABoundedCache) {
  const std::string path = gfx::FontAtlas::DefaultFontPath();
  if (path.empty()) GTEST_SKIP() << "no font installed";
  auto font = std::make_shared<gfx::FontAtlas>(path);
  gfx::UiPainter painter(font);
  for (int size = 10; size < 70; ++size) {
    painter.Begin(kSize, kSize);
    painter.Text({0, 0, kSize, kSize}, "Stage 0 >>", size, {1, 1, 1, 1});
    painter.Flush();
  }
  painter.Begin(kSize, kSize);
  EXPECT_LE(font->AtlasCount(), gfx::FontAtlas::kMaxAtlases);
  // One frame of many sizes: none is freed while the frame may still use it.
  for (int size = 10; size < 40; ++size) painter.Text({0, 0, kSize, 20}, "x", size, {1, 1, 1, 1});
  painter.Flush();
  EXPECT_GE(font->AtlasCount(), 30u);
  painter.Begin(kSize, kSize);
  EXPECT_LE(font->AtlasCount(), gfx::FontAtlas::kMaxAtlases + 30u);
  painter.Flush();
  painter.Begin(kSize, kSize);
  EXPECT_LE(font->AtlasCount(), gfx::FontAtlas::kMaxAtlases);
}

// Each skinned mesh draws with its own bones, in the colour pass and the
// shadow pass alike, though the frame writes all palettes at once.
TEST_F(Drawing, EachSkinnedMeshKeepsItsOwnPalette) {
  auto skinnedStrip = [&](const char* name, float x, float bend) -> Transform& {
    auto mesh = std::make_shared<MeshData>(Strip(16));
    SceneObject& root = CreateObject(std::string(name) + " Bones");
    root.transform().SetPosition({x, 0, 0});
    SceneObject& lower = CreateObject("Lower", &root.transform());
    SceneObject& upper = CreateObject("Upper", &lower.transform());
    upper.transform().SetLocalPosition({0, 1, 0});
    SceneObject& body = CreateObject(name);
    body.transform().SetPosition({x, 0, 0});
    const Mat4 meshToWorld = body.transform().LocalToWorldMatrix();
    mesh->bindposes = {lower.transform().WorldToLocalMatrix() * meshToWorld,
                       upper.transform().WorldToLocalMatrix() * meshToWorld};
    for (const Vec3& v : mesh->vertices) {
      SkinWeight w;
      w.boneIndex = {0, 1, 0, 0};
      w.weight = v.y < 1.0f ? std::array<float, 4>{1, 0, 0, 0} : std::array<float, 4>{0, 1, 0, 0};
      mesh->boneWeights.push_back(w);
    }
    auto& skinned = body.AddComponent<SkinnedMeshRenderer>();
    skinned.SetSharedMesh(mesh);
    skinned.SetBones({Ref<Transform>(lower.transform()), Ref<Transform>(upper.transform())});
    skinned.SetSharedMaterials({Colour({0.9f, 0.1f, 0.1f, 1})});
    upper.transform().SetLocalRotation(Quat::Euler(0, 0, bend));
    return upper.transform();
  };
  Transform& left = skinnedStrip("Left", -1.2f, 70);
  Transform& right = skinnedStrip("Right", 1.2f, -70);
  const Picture p = Draw();
  EXPECT_EQ(renderer_->LastFrame().paletteUploads, 2);
  for (Transform* upper : {&left, &right}) {
    const Vec3 tip = camera_->WorldToScreenPoint(upper->TransformPoint({0, 0.85f, 0}));
    EXPECT_TRUE(Reddish(p.AtScreen(static_cast<int>(tip.x), static_cast<int>(tip.y))))
        << upper->sceneObject().Name() << " tip at " << tip.x << "," << tip.y;
  }
}
