// Cost of physics: a pile of 30 dynamic bodies, an 11-body jointed ragdoll,
// an idle scene, and re-baking a body-sized mesh collider (same triangles:
// refit; new triangles: rebuild). The pile and ragdoll benchmarks time 150
// steps (3 s of game time) per iteration and report the mean per step.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "core/Startup.h"
#include "core/engine/Engine.h"
#include "core/engine/Transform.h"
#include "core/math/Random.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/CapsuleCollider.h"
#include "core/physics/ConeTwistJoint.h"
#include "core/physics/HingeJoint.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Physics.h"
#include "core/physics/Rigidbody.h"
#include "core/physics/SphereCollider.h"

using namespace core;

// Colliders take their meshes from mesh filters, as in the game.
[[maybe_unused]] static const bool kEngineStarted = (core::StartEngine(), true);

namespace {

constexpr int kSteps = 150;
constexpr float kStep = 0.02f;

void Floor() {
  SceneObject& floor = CreateObject("Floor");
  floor.transform().SetPosition({0, -0.5f, 0});
  floor.AddComponent<BoxCollider>().SetSize({40, 1, 40});
}

// 30 bodies (boxes, spheres, capsules) dropped in a loose column onto a floor.
void BuildPile() {
  Engine::Reset();
  Random::InitState(7);
  Floor();
  for (int i = 0; i < 30; ++i) {
    SceneObject& o = CreateObject("Body");
    o.transform().SetPosition({Random::Range(-1.5f, 1.5f), 1.0f + 0.8f * i, Random::Range(-1.5f, 1.5f)});
    o.transform().SetRotation(Random::Rotation());
    switch (i % 3) {
      case 0:
        o.AddComponent<BoxCollider>().SetSize({0.6f, 0.4f, 0.8f});
        break;
      case 1:
        o.AddComponent<SphereCollider>().SetRadius(0.35f);
        break;
      default:
        o.AddComponent<CapsuleCollider>().SetHeight(1.0f);
        break;
    }
    o.AddComponent<Rigidbody>();
  }
}

Rigidbody& Limb(const char* name, Vec3 at, Vec3 size, float mass) {
  SceneObject& o = CreateObject(name);
  o.transform().SetPosition(at);
  o.AddComponent<BoxCollider>().SetSize(size);
  Rigidbody& rb = o.AddComponent<Rigidbody>();
  rb.SetMass(mass);
  return rb;
}

template <typename J>
J& Join(Rigidbody& child, Rigidbody& parent, Vec3 anchor, Vec3 axis) {
  J& j = child.sceneObject().AddComponent<J>();
  j.SetConnectedBody(&parent);
  j.SetAnchor(anchor);
  j.SetAxis(axis);
  return j;
}

// Pelvis, chest, head, upper and lower arms and legs: 11 bodies, 10 joints,
// standing 1 m above the floor and falling.
void BuildRagdoll() {
  Engine::Reset();
  Floor();
  const float y = 1.0f;
  Rigidbody& pelvis = Limb("Pelvis", {0, y + 1.0f, 0}, {0.35f, 0.2f, 0.2f}, 8);
  Rigidbody& chest = Limb("Chest", {0, y + 1.35f, 0}, {0.4f, 0.45f, 0.22f}, 12);
  Rigidbody& head = Limb("Head", {0, y + 1.75f, 0}, {0.22f, 0.25f, 0.22f}, 4);
  Join<ConeTwistJoint>(chest, pelvis, {0, -0.22f, 0}, {0, 1, 0});
  Join<ConeTwistJoint>(head, chest, {0, -0.13f, 0}, {0, 1, 0});
  for (float side : {-1.0f, 1.0f}) {
    Rigidbody& upperArm = Limb("UpperArm", {side * 0.38f, y + 1.45f, 0}, {0.3f, 0.1f, 0.1f}, 2);
    Rigidbody& foreArm = Limb("ForeArm", {side * 0.7f, y + 1.45f, 0}, {0.3f, 0.09f, 0.09f}, 1.5f);
    Rigidbody& thigh = Limb("Thigh", {side * 0.1f, y + 0.7f, 0}, {0.14f, 0.4f, 0.14f}, 6);
    Rigidbody& shin = Limb("Shin", {side * 0.1f, y + 0.25f, 0}, {0.12f, 0.45f, 0.12f}, 4);
    Join<ConeTwistJoint>(upperArm, chest, {-side * 0.16f, 0, 0}, {side, 0, 0});
    Join<HingeJoint>(foreArm, upperArm, {-side * 0.16f, 0, 0}, {0, 1, 0}).SetUseLimits(true);
    Join<ConeTwistJoint>(thigh, pelvis, {0, 0.21f, 0}, {0, -1, 0});
    HingeJoint& knee = Join<HingeJoint>(shin, thigh, {0, 0.23f, 0}, {1, 0, 0});
    knee.SetUseLimits(true);
    knee.SetLimits({0, 120});
  }
}

void RunSteps(benchmark::State& state, void (*build)()) {
  for (auto _ : state) {
    state.PauseTiming();
    build();
    state.ResumeTiming();
    for (int i = 0; i < kSteps; ++i) Physics::Instance().FixedStep(kStep);
  }
  state.counters["per_step"] =
      benchmark::Counter(kSteps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  Engine::Reset();
}

void BM_PileOf30Bodies(benchmark::State& state) { RunSteps(state, BuildPile); }
void BM_Ragdoll11Bodies(benchmark::State& state) { RunSteps(state, BuildRagdoll); }

// One engine frame (1/60 s: 0 or 1 physics steps, 5 in 6 frames on average)
// while the 30 bodies pile up; the pile is built anew every 120 frames.
void BM_EngineFrameWith30Bodies(benchmark::State& state) {
  int frames = 0;
  for (auto _ : state) {
    if (frames++ % 120 == 0) {
      state.PauseTiming();
      BuildPile();
      Engine::RunFrames(30);  // past the first contacts
      state.ResumeTiming();
    }
    Engine::Frame();
  }
  Engine::Reset();
}

// The idle cost: 30 boxes asleep on the floor.
void BM_StepOf30SleepingBodies(benchmark::State& state) {
  Engine::Reset();
  Floor();
  for (int i = 0; i < 30; ++i) {
    SceneObject& o = CreateObject("Body");
    o.transform().SetPosition({static_cast<float>(i % 6) * 1.5f, 0.5f, static_cast<float>(i / 6) * 1.5f});
    o.AddComponent<BoxCollider>();
    o.AddComponent<Rigidbody>();
  }
  for (int i = 0; i < 200; ++i) Physics::Instance().FixedStep(kStep);
  for (auto _ : state) Physics::Instance().FixedStep(kStep);
  int sleeping = 0;
  for (Rigidbody* rb : FindObjectsOfType<Rigidbody>()) sleeping += rb->IsSleeping() ? 1 : 0;
  state.counters["sleeping"] = sleeping;
  Engine::Reset();
}

// A body-sized closed mesh: a latitude-longitude sphere of 2 x rings x segments triangles.
std::shared_ptr<MeshData> SphereMesh(int rings, int segments, float wobble) {
  auto m = std::make_shared<MeshData>("body");
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const float theta = 3.14159265f * r / rings, phi = 6.2831853f * s / segments;
      const float radius = 0.5f + wobble * std::sin(5 * phi + 3 * theta);
      m->vertices.push_back({radius * std::sin(theta) * std::cos(phi), radius * std::cos(theta),
                             radius * std::sin(theta) * std::sin(phi)});
    }
  std::vector<int32_t> tris;
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const int a = r * segments + s, b = r * segments + (s + 1) % segments;
      const int c = a + segments, d = b + segments;
      tris.insert(tris.end(), {a, c, b, b, c, d});
    }
  m->SetTriangles(tris, 0);
  return m;
}

void Rebake(benchmark::State& state, bool sameTriangles) {
  Engine::Reset();
  SceneObject& body = CreateObject("Body");
  MeshCollider& collider = body.AddComponent<MeshCollider>();
  auto a = SphereMesh(50, 50, 0.05f), b = SphereMesh(50, 50, 0.08f);
  auto c = SphereMesh(49, 51, 0.05f), d = SphereMesh(51, 49, 0.08f);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    collider.SetSharedMesh(sameTriangles ? (flip ? a : b) : (flip ? c : d));
  }
  state.counters["triangles"] = a->TriangleCount();
  Engine::Reset();
}

void BM_MeshColliderRebakeSameTriangles(benchmark::State& state) { Rebake(state, true); }
void BM_MeshColliderRebakeNewTriangles(benchmark::State& state) { Rebake(state, false); }

}  // namespace

BENCHMARK(BM_PileOf30Bodies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ragdoll11Bodies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineFrameWith30Bodies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepOf30SleepingBodies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshColliderRebakeSameTriangles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshColliderRebakeNewTriangles)->Unit(benchmark::kMicrosecond);
