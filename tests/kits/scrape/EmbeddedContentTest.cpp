/*
 * Checks how embedded content stays hidden until Spawn, grows or jumps to full scale, and only
 * then takes part in physics, and that a stack item is added after a delay. Content starts
 * kinematic with its collider off, so it can neither fall nor be hit while hidden. Spawn starts
 * the reveal and the following world steps carry it on, which is why the tests alternate between
 * stepping and looking.
 */
#include <gtest/gtest.h>

#include "core/engine/Time.h"
#include "kits/scrape/EmbeddedContent.h"
#include "kits/scrape/SimpleEmbeddedContent.h"
#include "kits/scrape/StackItemApplyer.h"
#include "kits/stack/StackItem.h"
#include "tests/kits/scrape/ScrapeFixture.h"
#include "tests/support/TestWorld.h"

namespace {

using core::Vec3;

// Sets the engine's frame time for one scope. The old value is saved before the new one is set and
// put back by the destructor, so a failed assertion that leaves the test early cannot change the
// timing of later tests.
struct FrameTime {
  explicit FrameTime(float seconds) : old(core::Engine::FrameTime()) { core::Engine::SetFrameTime(seconds); }
  ~FrameTime() { core::Engine::SetFrameTime(old); }
  float old;
};

// The first checks run before any step, so hiding must not wait for the first frame.
TEST(EmbeddedContent, HiddenFromCreation) {
  testing_support::TestWorld world;
  auto& content = scrapetest::AddContent<ScrapeLib::EmbeddedContent>("Gem", {0, 0, 0});
  EXPECT_EQ(content.transform().LocalScale(), Vec3::Zero());
  EXPECT_TRUE(content.sceneObject().GetComponent<core::Rigidbody>()->isKinematic());
  EXPECT_FALSE(content.sceneObject().GetComponent<core::MeshCollider>()->enabled());
  world.Step(5);
  EXPECT_EQ(content.transform().LocalScale(), Vec3::Zero());
  EXPECT_FALSE(content.Spawned());
}

TEST(EmbeddedContent, RevealGrowsEachFrameThenTurnsPhysical) {
  testing_support::TestWorld world;
  FrameTime tenth(0.1f);
  auto& content = scrapetest::AddContent<ScrapeLib::EmbeddedContent>("Gem", {0, 5, 0});
  auto* body = content.sceneObject().GetComponent<core::Rigidbody>();
  auto* collider = content.sceneObject().GetComponent<core::MeshCollider>();
  world.Step();
  content.Spawn();
  // With 0.1 s frames each step adds a fifth of the full scale of 2, from 0 up to 1.6. The checks
  // come before the step, so the fifth step is the one that completes the reveal and turns physics
  // on.
  for (float expected : {0.0f, 0.2f, 0.4f, 0.6f, 0.8f}) {
    EXPECT_NEAR(content.transform().LocalScale().x, 2.0f * expected, 1e-5f) << expected;
    EXPECT_TRUE(body->isKinematic()) << expected;
    EXPECT_FALSE(collider->enabled()) << expected;
    world.Step();
  }
  EXPECT_EQ(content.transform().LocalScale(), Vec3(2, 2, 2));
  EXPECT_FALSE(body->isKinematic());
  EXPECT_TRUE(collider->enabled());
  EXPECT_TRUE(content.Revealed());
  // It now falls.
  const float y = content.transform().Position().y;
  world.Step(3);
  EXPECT_LT(content.transform().Position().y, y);
}

TEST(EmbeddedContent, SecondSpawnDoesNotRestartTheReveal) {
  testing_support::TestWorld world;
  FrameTime tenth(0.1f);
  auto& content = scrapetest::AddContent<ScrapeLib::EmbeddedContent>("Gem", {0, 5, 0});
  content.Spawn();
  world.Step(2);
  content.Spawn();
  EXPECT_NEAR(content.transform().LocalScale().x, 2.0f * 0.4f, 1e-5f);
  // Two steps before the second Spawn and three after it make the five a reveal needs. Had it
  // restarted, the scale would be only 0.6 of full here.
  world.Step(3);
  EXPECT_TRUE(content.Revealed());
}

TEST(SimpleEmbeddedContent, FullScaleOnTheFrameOfSpawnPhysicsAtItsEnd) {
  testing_support::TestWorld world;
  auto& content = scrapetest::AddContent<ScrapeLib::SimpleEmbeddedContent>("Coin", {0, 5, 0});
  auto* body = content.sceneObject().GetComponent<core::Rigidbody>();
  auto* collider = content.sceneObject().GetComponent<core::MeshCollider>();
  world.Step();
  bool seen = false;
  auto& caller = core::CreateObject("Caller").AddComponent<scrapetest::CallInUpdate>();
  caller.call = [&] {
    // The callback runs on each update, so the flag limits the spawn to one frame. The checks
    // inside it see the state in the middle of that frame, those after the step its end.
    if (seen) return;
    seen = true;
    content.Spawn();
    EXPECT_EQ(content.transform().LocalScale(), Vec3(2, 2, 2));
    EXPECT_TRUE(body->isKinematic());
    EXPECT_FALSE(collider->enabled());
  };
  world.Step();
  ASSERT_TRUE(seen);
  EXPECT_FALSE(body->isKinematic());
  EXPECT_TRUE(collider->enabled());
  EXPECT_TRUE(content.Revealed());
}

TEST(StackItemApplyer, AddsAStackItemAfterTheDelay) {
  testing_support::TestWorld world;
  core::SceneObject& piece = scrapetest::MeshBox("Piece", {0, 0, 0});
  auto& applyer = piece.AddComponent<ScrapeLib::StackItemApplyer>();
  applyer.Apply(0.5f);
  // 0.45 s stays short of the delay of 0.5 s, and the next 0.1 s brings the total to 0.55 s, just
  // past it.
  world.StepSeconds(0.45f);
  EXPECT_EQ(piece.GetComponent<StackCore::StackItem>(), nullptr);
  world.StepSeconds(0.1f);
  auto* item = piece.GetComponent<StackCore::StackItem>();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ItemHeight(), 0.0f);
}

}  // namespace
