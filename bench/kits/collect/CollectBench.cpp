// A frame of the collecting kit at its busiest: 500 items flying to a moving
// collector and 2000 dust particles (each with its collider) being pulled
// into a nozzle. "Pull" frames come after the first pulled frame; the
// "first pull" frame also schedules every particle's removal.

#include <benchmark/benchmark.h>

#include <string>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/log/Log.h"
#include "core/math/Random.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/physics/SphereCollider.h"
#include "kits/collect/CollectableItem.h"
#include "kits/collect/CollectableItemManager.h"
#include "kits/collect/Dust.h"
#include "kits/collect/ItemCollectEffect.h"

namespace {

constexpr int kItems = 500;
constexpr int kDust = 2000;
// Frames a set-up stays valid: dust goes 0.3 s (18 frames) after it is caught.
constexpr int kFramesPerSetup = 15;

// Builds the items and dust, starts every item's collection and catches
// every particle; the first pulled frame has not run yet.
void SetUp() {
  core::Engine::Reset();
  core::Random::InitState(1);
  core::SceneObject& collector = core::CreateObject("Collector");
  collector.transform().SetPosition({0.0f, 0.0f, 200.0f});  // far: the flights last
  core::SceneObject& nozzle = core::CreateObject("Nozzle");
  nozzle.transform().SetPosition({0.0f, 0.0f, -200.0f});
  auto& manager = core::CreateObject("Manager").AddComponent<CollectItem::CollectableItemManager>();
  for (int i = 0; i < kItems; ++i) {
    core::SceneObject& item = core::CreateObject("Item");
    item.transform().SetPosition({static_cast<float>(i % 25), 0.0f, static_cast<float>(i / 25)});
    item.AddComponent<core::Rigidbody>().SetIsKinematic(true);
    item.AddComponent<core::BoxCollider>().SetSize({0.3f, 0.3f, 0.3f});
    auto& collectable = item.AddComponent<CollectItem::CollectableItem>();
    collectable.SetId("Group " + std::to_string(i % 5));
    item.AddComponent<CollectItem::ItemCollectEffect>();
    manager.RegisterItem(&collectable);
  }
  for (int i = 0; i < kDust; ++i) {
    core::SceneObject& speck = core::CreateObject("Dust");
    speck.transform().SetPosition(core::Random::InsideUnitSphere() * 5.0f);
    speck.AddComponent<core::SphereCollider>().SetRadius(0.05f);
    speck.AddComponent<Dust>();
  }
  core::Engine::Frame();  // Awake and Start, physics built
  for (int g = 0; g < 5; ++g) manager.CollectItem("Group " + std::to_string(g), &collector.transform());
  for (Dust* dust : core::FindObjectsOfType<Dust>()) dust->Vacuumed(&nozzle.transform(), 5.0f);
}

void BM_FlightAndPullFrame(benchmark::State& state) {
  core::Log::SetStderrEnabled(false);
  int frame = kFramesPerSetup;
  for (auto _ : state) {
    if (frame == kFramesPerSetup) {
      state.PauseTiming();
      SetUp();
      core::Engine::Frame();  // the first pulled frame
      frame = 1;
      state.ResumeTiming();
    }
    core::Engine::Frame();
    ++frame;
  }
  state.counters["items"] = kItems;
  state.counters["dust"] = kDust;
  core::Engine::Reset();
}
BENCHMARK(BM_FlightAndPullFrame)->Unit(benchmark::kMicrosecond);

void BM_FirstPullFrame(benchmark::State& state) {
  core::Log::SetStderrEnabled(false);
  for (auto _ : state) {
    state.PauseTiming();
    SetUp();
    state.ResumeTiming();
    core::Engine::Frame();
  }
  core::Engine::Reset();
}
BENCHMARK(BM_FirstPullFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
