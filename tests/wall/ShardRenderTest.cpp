// Shards drawn offscreen at the angles a knocked wall leaves them: a face of
// the shard reads as one smooth surface, with no stripes of two faces fighting
// for the same depth (no golden images: neighbouring pixels are compared).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/GlDisplay.h"
#include "core/engine/Engine.h"
#include "core/gfx/Picture.h"
#include "core/gfx/SceneRenderer.h"
#include "core/math/Quat.h"
#include "core/math/Vec2.h"
#include "core/render/Camera.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "tests/support/TestWorld.h"
#include "wall/ShardMesh.h"

using namespace core;
using core::gfx::Picture;

namespace {

constexpr int kWidth = 540;
constexpr int kHeight = 960;
constexpr float kDepth = 0.25f;
// Neighbours differing by more than this (summed over r, g, b) are a jump;
// smooth shading steps by 1 to 3.
constexpr int kJump = 6;

int Difference(Picture::Pixel a, Picture::Pixel b) {
  auto d = [](uint8_t x, uint8_t y) { return x > y ? x - y : y - x; };
  return d(a.r, b.r) + d(a.g, b.g) + d(a.b, b.b);
}

// A hexagonal cell, counter-clockwise as the Voronoi layer gives it.
std::vector<Vec2> Cell() {
  std::vector<Vec2> points;
  for (int i = 0; i < 6; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / 6.0f;
    points.emplace_back(0.9f * std::cos(a), 0.9f * std::sin(a));
  }
  return points;
}

}  // namespace

TEST(ShardPictures, TiltedShardsShowEachFaceWithoutStripes) {
  testing_support::TestWorld world;
  app::DisplayOptions options;
  options.width = kWidth;
  options.height = kHeight;
  auto display = app::OpenGlRunDisplay(options);
  display->Renderer().SetDrawing(false);

  // Tilts of fallen and leaning shards, seen from the wall's front and back.
  const struct {
    Vec3 euler;
    float cameraZ;
  } cases[] = {
      {{35, 20, 0}, -3.0f}, {{-60, 10, 15}, -3.0f}, {{50, 0, 0}, -3.0f}, {{30, -25, 0}, 3.0f}, {{-50, 30, 10}, 3.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE("tilt " + std::to_string(c.euler.x) + ", " + std::to_string(c.euler.y) + ", seen from z " +
                 std::to_string(c.cameraZ));
    world.Load("shard", [&] {
      SceneObject& camera = CreateObject("Main Camera");
      camera.SetTag("MainCamera");
      camera.transform().SetPosition({0.0f, 0.0f, c.cameraZ});
      camera.transform().LookAt(Vec3::Zero());
      camera.AddComponent<Camera>().SetFieldOfView(50.0f);
      SceneObject& shard = CreateObject("Shard");
      shard.transform().SetRotation(Quat::Euler(c.euler.x, c.euler.y, c.euler.z));
      shard.AddComponent<MeshFilter>().SetSharedMesh(ShardMesh::CreateRegionMesh(Cell(), kDepth));
      auto brick = std::make_shared<Material>("Standard");
      brick->SetColor({0.72f, 0.42f, 0.3f, 1.0f});
      shard.AddComponent<MeshRenderer>().SetSharedMaterials({brick});
    });
    world.Step();
    display->Renderer().DrawFrame();
    const Picture p = display->Renderer().ReadPixels();

    // The face turned to the camera, sampled inside its outline (shrunk
    // toward its centre so that no edge is counted).
    const Transform& shard = Find("Shard")->transform();
    const float z = c.cameraZ < 0.0f ? -0.5f * kDepth : 0.5f * kDepth;
    std::vector<Vec2> outline;
    for (Vec2 corner : Cell()) {
      const Vec3 s = Camera::main()->WorldToScreenPoint(shard.TransformPoint({0.8f * corner.x, 0.8f * corner.y, z}));
      outline.emplace_back(s.x, s.y);
    }
    auto inside = [&](float x, float y) {
      int sign = 0;
      for (size_t i = 0; i < outline.size(); ++i) {
        const Vec2 a = outline[i], b = outline[(i + 1) % outline.size()];
        const float cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        const int s = cross > 0.0f ? 1 : -1;
        if (sign != 0 && s != sign) return false;
        sign = s;
      }
      return true;
    };
    const Picture::Pixel background = p.AtScreen(2, 2);
    int pairs = 0, jumps = 0, covered = 0, all = 0;
    for (int y = 0; y + 1 < kHeight; ++y)
      for (int x = 0; x + 1 < kWidth; ++x) {
        if (!inside(static_cast<float>(x), static_cast<float>(y)) || !inside(x + 1.0f, y + 1.0f)) continue;
        const Picture::Pixel here = p.AtScreen(x, y);
        ++all;
        covered += Difference(here, background) > 30 ? 1 : 0;
        for (const Picture::Pixel next : {p.AtScreen(x + 1, y), p.AtScreen(x, y + 1)}) {
          ++pairs;
          jumps += Difference(here, next) > kJump ? 1 : 0;
        }
      }
    ASSERT_GT(all, 2000) << "the face is in view";
    EXPECT_EQ(covered, all) << "the face is drawn";
    EXPECT_LT(jumps, pairs / 1000) << "stripes: " << jumps << " of " << pairs << " neighbouring pixels jump";
  }
}
