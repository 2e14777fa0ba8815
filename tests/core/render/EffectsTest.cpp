/*
 * Steps particle systems and gizmo hooks through a test world and checks their state after the
 * frames have run. The particle tests follow play, pause, loop and stop across a parent and its
 * child, then a copy made from a template. The gizmo test uses three small behaviours whose draw
 * hooks leave state behind or throw, to show that one hook doesn't disturb the next.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/engine/Engine.h"
#include "core/render/Gizmos.h"
#include "core/render/ParticleSystem.h"
#include "tests/core/render/RenderTestUtil.h"
#include "tests/support/TestWorld.h"

using namespace core;
using render_test::ExpectNear;
using testing_support::TestWorld;

TEST(ParticleSystem, OneShotStopsAfterItsDurationAndLoopsGoOn) {
  TestWorld world;
  SceneObject& hit = CreateObject("Hit");
  ParticleSystem& shot = hit.AddComponent<ParticleSystem>();
  EXPECT_TRUE(shot.isPlaying());  // plays on awake by default
  shot.Stop();
  shot.SetDuration(1.0f);
  shot.SetLoop(false);
  // A child of "Hit", so calls on shot that include children reach it too.
  ParticleSystem& sparks = CreateObject("Sparks", &hit.transform()).AddComponent<ParticleSystem>();
  sparks.SetPlayOnAwake(false);
  sparks.Stop();
  sparks.SetDuration(3.0f);
  world.Step();
  EXPECT_TRUE(shot.isStopped());

  shot.Play();  // children too
  EXPECT_TRUE(shot.isPlaying());
  EXPECT_TRUE(sparks.isPlaying());
  world.StepSeconds(0.9f);
  EXPECT_TRUE(shot.isPlaying());
  // 1.1 s have now passed, beyond the one-shot's 1 s.
  world.StepSeconds(0.2f);
  EXPECT_FALSE(shot.isPlaying());
  EXPECT_TRUE(shot.isStopped());
  world.StepSeconds(2.0f);
  EXPECT_TRUE(sparks.isPlaying());  // looping
  // 3.1 s of play in a 3 s loop leaves 0.1 s; the tolerance absorbs the rounding to whole frames.
  EXPECT_NEAR(sparks.time(), 0.1f, 0.05f);

  // With false the call leaves children out.
  sparks.Pause(false);
  world.StepSeconds(1.0f);
  EXPECT_TRUE(sparks.isPaused());
  const float t = sparks.time();
  sparks.Play(false);
  EXPECT_EQ(sparks.time(), t);  // resumed, not restarted
  shot.Stop();
  // shot had already ended by itself, yet its Stop still reaches the playing child.
  EXPECT_TRUE(sparks.isStopped());
}

TEST(ParticleSystem, CopyStartsFreshAndPlaysOnAwake) {
  TestWorld world;
  SceneObject& prefab = Engine::CreateTemplate("Effect");
  ParticleSystem& p = prefab.AddComponent<ParticleSystem>();
  p.SetDuration(0.5f);
  p.SetLoop(false);
  SceneObject& copy = Instantiate(prefab);
  ParticleSystem& c = *copy.GetComponent<ParticleSystem>();
  EXPECT_TRUE(c.isPlaying());
  EXPECT_EQ(c.duration(), 0.5f);
  world.StepSeconds(0.6f);
  EXPECT_FALSE(c.isPlaying());
}

namespace {

struct Outline : Behaviour {
  void OnDrawGizmos() override {
    Gizmos::SetColor({1, 0, 0, 1});
    const Vec3 p = transform().Position();
    Gizmos::DrawLine(p, p + transform().Right() * 0.1f);
    Gizmos::DrawCube(p, {2, 0.1f, 3});
  }
};

// Depends on a fresh colour for each component: red left over from Outline would show in the
// sphere. It also leaves its own matrix set, which the test expects to be identity after the pass.
struct LocalMarker : Behaviour {
  void OnDrawGizmos() override {
    Gizmos::SetMatrix(transform().LocalToWorldMatrix());
    Gizmos::DrawWireSphere({0, 1, 0}, 0.5f);  // colour left at the default
  }
};

// Sits before Outline on the same object, so the test shows that a throw doesn't keep later hooks
// from running.
struct Broken : Behaviour {
  void OnDrawGizmos() override { throw std::runtime_error("bad gizmo"); }
};

}  // namespace

TEST(Gizmos, RecordedEachFrameForEveryRunningComponent) {
  TestWorld world;
  SceneObject& a = CreateObject("A");
  a.transform().SetPosition({1, 0, 0});
  a.AddComponent<Broken>();
  a.AddComponent<Outline>();
  SceneObject& b = CreateObject("B");
  b.transform().SetPosition({0, 0, 5});
  b.AddComponent<LocalMarker>();
  Outline& off = CreateObject("Off").AddComponent<Outline>();
  off.SetEnabled(false);

  world.Step();
  EXPECT_TRUE(Gizmos::Commands().empty());  // recording is off by default

  Gizmos::SetRecording(true);
  world.Step();
  world.Step();  // a new list each frame
  const auto& cmds = Gizmos::Commands();
  // Outline gives a line and a cube, LocalMarker a sphere; Broken and the disabled Outline give
  // nothing. A list that grew over both frames would hold 6.
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].kind, GizmoCommand::Kind::Line);
  EXPECT_EQ(cmds[0].color, Color::Red());
  ExpectNear(cmds[0].WorldB(), {1.1f, 0, 0});
  EXPECT_EQ(cmds[1].kind, GizmoCommand::Kind::Cube);
  ExpectNear(cmds[1].b, {2, 0.1f, 3});
  EXPECT_EQ(cmds[2].kind, GizmoCommand::Kind::WireSphere);
  EXPECT_EQ(cmds[2].color, Color::White());
  // Local (0, 1, 0) moved by B's position (0, 0, 5).
  ExpectNear(cmds[2].WorldA(), {0, 1, 5});
  EXPECT_EQ(cmds[2].radius, 0.5f);
  EXPECT_EQ(Gizmos::matrix(), Mat4::Identity());  // reset after the pass
  EXPECT_FALSE(world.Errors().empty());           // the throwing hook was logged

  Engine::Reset();
  EXPECT_FALSE(Gizmos::IsRecording());
  EXPECT_TRUE(Gizmos::Commands().empty());
}
