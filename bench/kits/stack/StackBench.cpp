// A frame of a carrier walking in circles with a 50-item swaying stack, as
// the engine runs it (joystick, physics step, sway, stack pull); and one step
// of the 50-node sway chain alone.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/input/Input.h"
#include "core/input/InputScript.h"
#include "core/input/ScriptedInputSource.h"
#include "core/log/Log.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Rigidbody.h"
#include "kits/stack/ItemCollector.h"
#include "kits/stack/ItemDeployer.h"
#include "kits/stack/PlayerMove.h"
#include "kits/stack/StackController.h"
#include "kits/stack/StackItem.h"
#include "kits/stack/StorageItemCollector.h"
#include "platform/sway/SwayChain.h"

namespace {

using core::Vec3;

// Sets the stack's capacity, the number of crates and the length of the bare chain. The 50 in the
// error text and in BM_SwayChainStep50 is written out and does not follow it.
constexpr int kItems = 50;
// Must outlast the 120 warm-up frames plus the timed ones, or the finger stops circling during the
// measurement.
constexpr int kScriptFrames = 200000;

// Press, then the finger circles the press point once every 2 s.
std::string CircleScript() {
  std::string s = "0f press 540 900\n";
  // A move starts every 10 frames and lasts 9, so each one ends before the next begins.
  for (int f = 10; f < kScriptFrames; f += 10) {
    // 120 frames make one turn: frame 30 is a quarter turn and puts the finger at (540, 1100).
    const float a = static_cast<float>(f) / 120.0f * 6.2831853f;
    s += fmt::format("{}f move {:.0f} {:.0f} over 9f\n", f, 540.0f + 200.0f * std::cos(a),
                     900.0f + 200.0f * std::sin(a));
  }
  return s + fmt::format("{}f end\n", kScriptFrames);
}

// Adds a child of the carrier with a trigger box and returns it, so the caller can attach the
// component that reacts to the trigger.
core::SceneObject& Trigger(core::SceneObject& carrier, const char* name) {
  core::SceneObject& o = core::CreateObject(name, &carrier.transform());
  auto& box = o.AddComponent<core::BoxCollider>();
  box.SetIsTrigger(true);
  return o;
}

// Builds the ground, the carrier with its stack, and the crates, and loads the crates at once. The
// engine must have been reset before, as the frame benchmark looks the carrier up by name.
void BuildCarrier() {
  core::SceneObject& ground = core::CreateObject("Ground");
  // The box is 1 high, so its top lies at y = 0, and the carrier, also 1 high and centred at 0.5,
  // stands on it.
  ground.transform().SetPosition({0.0f, -0.5f, 0.0f});
  ground.AddComponent<core::BoxCollider>().SetSize({200.0f, 1.0f, 200.0f});

  core::SceneObject& carrier = core::CreateObject("Carrier");
  // Stays inactive until its components and fields are set, because Awake runs on activation and
  // should find them filled.
  carrier.SetActive(false);
  carrier.transform().SetPosition({0.0f, 0.5f, 0.0f});
  carrier.AddComponent<core::BoxCollider>().SetSize({0.6f, 1.0f, 0.6f});
  auto& body = carrier.AddComponent<core::Rigidbody>();
  body.SetMass(60.0f);
  body.SetAngularDrag(20.0f);
  carrier.AddComponent<StackCore::PlayerMove>()._player = body;
  core::SceneObject& root = core::CreateObject("StackRoot", &carrier.transform());
  root.transform().SetLocalPosition({0.0f, 0.0f, 0.6f});
  auto& collector = Trigger(carrier, "ItemCollector").AddComponent<StackCore::ItemCollector>();
  Trigger(carrier, "StorageCollector").AddComponent<StackCore::StorageItemCollector>();
  Trigger(carrier, "Deployer").AddComponent<StackCore::ItemDeployer>();
  auto& stack = carrier.AddComponent<StackCore::StackController>();
  stack._root = root.transform();
  stack._capacity = kItems;
  stack._itemHeight = 0.5f;
  stack._simulatorAmount = 1.0f;
  stack._musclesRapidity = 0.3f;
  carrier.SetActive(true);

  for (int i = 0; i < kItems; ++i) {
    core::SceneObject& item = core::CreateObject("Crate");
    item.transform().SetPosition({3.0f, 0.25f, static_cast<float>(i)});
    item.AddComponent<core::BoxCollider>().SetSize({0.45f, 0.45f, 0.45f});
    item.AddComponent<core::Rigidbody>();
    item.AddComponent<StackCore::StackItem>()._itemHeight = 0.5f;
    // Hands the crate over by calling the trigger handler directly, so loading needs no walk to
    // the crates, which lie 3 units to the side. The item's components have to be in place by now.
    collector.OnTriggerEnter(item.RequireComponent<core::Collider>());
  }
}

void BM_SwayingStackFrame(benchmark::State& state) {
  const core::ScopedStderrLog quiet(false);
  core::Engine::Reset();
  // The whole script is written and parsed here, outside the timed loop.
  core::Input::SetSource(std::make_shared<core::ScriptedInputSource>(core::ParseInputScript(CircleScript())));
  BuildCarrier();
  core::Engine::RunFrames(120);  // the items have settled on their nodes
  const auto& stack = core::Find("Carrier")->RequireComponent<StackCore::StackController>();
  const Vec3 start = stack.transform().Position();
  for (auto _ : state) core::Engine::Frame();
  if (stack.ItemCount() != kItems || stack.Bone()->Bones.size() != kItems)
    state.SkipWithError("the stack does not hold 50 items");
  // How far the carrier got and how far the top swung from above the root: both must move.
  state.counters["walked"] = (stack.transform().Position() - start).Magnitude();
  // Only x and z count, as the stack's height would hide the swing: offsets of 0.3 and 0.4 give a
  // lean of 0.5.
  const Vec3 lean = stack.Items().back().Item->transform().Position() - stack._root->Position();
  state.counters["lean"] = std::sqrt(lean.x * lean.x + lean.z * lean.z);
  // Comes last because the counters above still read the stack, which belongs to the scene.
  core::Engine::Reset();
}
BENCHMARK(BM_SwayingStackFrame)->Unit(benchmark::kMicrosecond);

// Steps the chain without engine or physics, with the carrier's rapidity of 0.3 and item height of
// 0.5, to show the chain's own cost.
void BM_SwayChainStep50(benchmark::State& state) {
  sway::SwayChain chain;
  chain.SetMusclesRapidity(0.3f);
  chain.Reset(std::vector<sway::Pose>(kItems, sway::Pose{{0.0f, 0.5f, 0.0f}, core::Quat::Identity()}), {});
  sway::Pose base;
  int step = 0;
  for (auto _ : state) {
    // The base keeps swinging so the chain does not come to rest and each step has motion to
    // follow. One full swing takes about 314 steps (2 pi / 0.02).
    base.position.x = std::sin(0.02f * static_cast<float>(++step));
    chain.Step(base, 0.02f);
    benchmark::DoNotOptimize(chain.Poses().back().position);
  }
}
BENCHMARK(BM_SwayChainStep50);

}  // namespace
