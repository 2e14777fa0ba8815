#include <benchmark/benchmark.h>

#include "behaviours/CreateSkinedMeshCollider3.h"
#include "core/Startup.h"
#include "core/engine/Engine.h"
#include "core/engine/Time.h"
#include "core/log/Log.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Physics.h"
#include "platform/ragdoll/Ragdoll.h"

using namespace core;

// Colliders take their meshes from mesh filters, as in the game.
[[maybe_unused]] static const bool kEngineStarted = (core::StartEngine(), true);

namespace {

// Pushes a move point back and forth as a replayed stroke would.
class Shuttle : public Behaviour {
 public:
  Ref<Rigidbody> target;
  int frame = 0;
  void LateUpdate() override {
    const float dir = (frame++ / 60) % 2 == 0 ? 1.0f : -1.0f;
    target->AddForce(Vec3(dir, 0.3f, 0) * (Time::DeltaTime() * 100.0f), ForceMode::Impulse);
  }
};

// The match's two bodies: both driven, the player pushed; with `bakeEnemy` the
// enemy carries the low-detail trigger body re-baked every `interval` seconds.
void BuildMatchBodies(bool bakeEnemy, float interval) {
  Engine::Reset();
  Log::SetStderrEnabled(false);
  Physics::SetGravity({0, -0.05f, 0});
  const ragdoll::Ragdoll player = ragdoll::BuildRagdoll("player", {-1, 0, 0});
  ragdoll::RagdollOptions enemyOptions;
  enemyOptions.bodyName = "human";
  enemyOptions.rotation = Quat::Euler(0, 180, 0);
  // The trigger body wraps the enemy's own capsules: keep them out of it.
  enemyOptions.boneLayer = 9;
  Physics::IgnoreLayerCollision(9, 10);
  const ragdoll::Ragdoll enemy = ragdoll::BuildRagdoll("enemy", {1, 0, 0}, enemyOptions);
  if (bakeEnemy) {
    SceneObject& low = CreateObject("body collider", &enemy.body->transform());
    ragdoll::AddSkinnedBody(low, enemy, ragdoll::BuildHumanoidMesh({8, 3, 0.06f}));
    low.SetLayer(10);
    low.AddComponent<MeshCollider>().SetIsTrigger(true);
    auto& baker = low.AddComponent<CreateSkinedMeshCollider3>();
    baker.auto_ = true;
    baker.interval = interval;
  }
  CreateObject("shuttle").AddComponent<Shuttle>().target = &player.MovePointBody();
  Engine::RunFrames(30);  // past start-up and the first bakes
}

// Arg: 0 bodies only; 1 plus the enemy's collider baked every frame; 2 baked every 0.1 s.
void BM_TwoRagdollsFrame(benchmark::State& state) {
  const int variant = static_cast<int>(state.range(0));
  BuildMatchBodies(variant != 0, variant == 2 ? 0.1f : 0.0f);
  for (auto _ : state) Engine::Frame();
  state.SetLabel(variant == 0 ? "bodies only" : variant == 1 ? "collider baked every frame" : "baked every 0.1 s");
  Engine::Reset();
}
BENCHMARK(BM_TwoRagdollsFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_BuildRagdoll(benchmark::State& state) {
  Engine::Reset();
  const auto mesh = ragdoll::BuildHumanoidMesh();
  ragdoll::RagdollOptions opt;
  opt.mesh = mesh;
  for (auto _ : state) {
    const ragdoll::Ragdoll doll = ragdoll::BuildRagdoll("player", {0, 0, 0}, opt);
    DestroyImmediate(*doll.root);
  }
  Engine::Reset();
}
BENCHMARK(BM_BuildRagdoll)->Unit(benchmark::kMicrosecond);

}  // namespace
