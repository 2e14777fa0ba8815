// The blade scene drawn offscreen: the pieces of a fading sequence dissolve
// through their shared material's "_Destruction" (no golden images: the same
// frame is drawn with the fade at its value, undone and complete).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/GlDisplay.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/gfx/Picture.h"
#include "core/gfx/SceneRenderer.h"
#include "core/math/Random.h"
#include "core/render/Camera.h"
#include "core/render/MeshRenderer.h"
#include "scenes/KitScene.h"
#include "slicing/Blade.h"
#include "tests/support/TestWorld.h"

using namespace core;
using core::gfx::Picture;
using MeshCutter::Demo::Slicer;
using MeshCutter::Demo::SlicerCutSequencer;

namespace {

constexpr int kWidth = 540;
constexpr int kHeight = 960;

bool Differs(Picture::Pixel a, Picture::Pixel b) {
  auto d = [](uint8_t x, uint8_t y) { return x > y ? x - y : y - x; };
  return d(a.r, b.r) + d(a.g, b.g) + d(a.b, b.b) > 24;
}

// Share of the pixels within `radius` of `at` that differ between two pictures.
float DiffShare(const Picture& a, const Picture& b, Vec3 at, int radius) {
  int hits = 0, all = 0;
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx, ++all)
      hits += Differs(a.AtScreen(static_cast<int>(at.x) + dx, static_cast<int>(at.y) + dy),
                      b.AtScreen(static_cast<int>(at.x) + dx, static_cast<int>(at.y) + dy));
  return static_cast<float>(hits) / static_cast<float>(all);
}

}  // namespace

TEST(BladePictures, FadingPiecesDissolveThroughTheirSharedMaterial) {
  testing_support::TestWorld world;
  Random::InitState(0);
  app::DisplayOptions options;
  options.width = kWidth;
  options.height = kHeight;
  auto display = app::OpenGlRunDisplay(options);
  display->Renderer().SetDrawing(false);
  const scenes::KitScene& scene = *scenes::FindKitScene("blade");
  world.Load(scene.name, scene.build);

  // Run until the first sequence is half-way through its fade.
  const auto* blade = FindObjectOfType<MeshCutter::Demo::Blade>();
  ASSERT_NE(blade, nullptr);
  std::shared_ptr<SlicerCutSequencer> first;
  for (int frame = 0; frame < scene.frames; ++frame) {
    world.Step();
    if (!first && !blade->Sequencers().empty()) first = blade->Sequencers().front();
    if (first && first->FadeMaterial() && first->FadeMaterial()->GetFloat("_Destruction") >= 0.45f) break;
  }
  ASSERT_TRUE(first && first->FadeMaterial());
  const std::shared_ptr<Material> fade = first->FadeMaterial();
  const float value = fade->GetFloat("_Destruction");
  ASSERT_LT(value, 0.8f);

  std::vector<Vec3> centres;
  for (const auto& slicer : first->Slicers())
    if (const Slicer* s = slicer.TryGet())
      centres.push_back(
          Camera::main()->WorldToScreenPoint(s->sceneObject().RequireComponent<MeshRenderer>().bounds().center));
  ASSERT_GE(centres.size(), 2u);

  auto draw = [&](float destruction) {
    fade->SetFloat("_Destruction", destruction);
    display->Renderer().DrawFrame();
    return display->Renderer().ReadPixels();
  };
  const Picture whole = draw(0.0f);
  const Picture gone = draw(1.0f);
  const Picture half = draw(value);
  fade->SetFloat("_Destruction", value);

  // Each piece is drawn undissolved and is gone at 1; half-way, part of it is.
  for (const Vec3& c : centres) {
    const float shown = DiffShare(whole, gone, c, 5);
    EXPECT_GT(shown, 0.5f);
    const float dissolved = DiffShare(whole, half, c, 5) / shown;
    EXPECT_GT(dissolved, 0.1f) << "at _Destruction " << value;
    EXPECT_LT(dissolved, 0.9f) << "at _Destruction " << value;
  }
  world.Step(600);  // to the end: the scene is removed with the engine below
  Engine::Reset();
  display.reset();
}
