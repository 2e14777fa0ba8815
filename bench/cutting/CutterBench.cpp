// The skinned humanoid of about ten thousand triangles.
//
// BM_SliceHumanoid: the worker's part, MeshCut on the bind pose through the
// waist. Counters: slice_Mtri/s = victim triangles per second of the slicing
// alone, cut_Mtri/s = the same for the whole cut, cap_share = capping's part
// of the cut, x_floor = cut time over a plain copy of as many bytes as the cut
// writes into fresh memory, timed in the same run.
//
// BM_MainThreadCut: the main thread's part of one cut in a scene, Cutter.Cut
// (plane conversion, pose bake and snapshot) plus the frame step that builds
// the two result objects; the wait for the worker is not counted. Reported
// time = both together; snapshot_ms and build_ms split it. Argument 0: static
// pieces (the match's mode), 1: animated pieces (skeleton and animator copied).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench/cutting/CutBenchSupport.h"
#include "core/Startup.h"
#include "core/anim/Animator.h"
#include "core/anim/RuntimeAnimatorController.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/log/Log.h"
#include "core/render/Material.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "cutting/Cutter.h"
#include "cutting/CutterTarget.h"
#include "cutting/MeshCut.h"
#include "platform/ragdoll/Humanoid.h"

// Colliders take their meshes from mesh filters, as in the game.
[[maybe_unused]] static const bool kEngineStarted = (core::StartEngine(), true);

namespace {

using namespace MeshCutter;
using Clock = std::chrono::steady_clock;

// 24 sides, 12 rings: 10032 triangles, 5038 vertices, 11 bones.
const ragdoll::HumanoidMeshOptions kHumanoid{24, 12, 0.06f};

std::shared_ptr<core::MeshData> Humanoid() {
  static const auto mesh = ragdoll::BuildHumanoidMesh(kHumanoid);
  return mesh;
}

std::shared_ptr<const CutterPlane> Waist() {
  return std::make_shared<const CutterPlane>(core::Vec3(0, 1.0f, 0), core::Vec3(0.1f, 1.0f, 0.05f));
}

using cutbench::BytesWritten;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void BM_SliceHumanoid(benchmark::State& state) {
  const core::ScopedStderrLog quiet(false);
  const auto mesh = Humanoid();
  const CutterObject victim(mesh, mesh->bindposes, "humanoid", false);
  const auto plane = Waist();
  const MeshCut cut;
  const size_t bytes = BytesWritten(cut.Cut(victim, plane));
  const double triangles = static_cast<double>(mesh->TriangleCount());

  std::vector<char> source(bytes, 1);
  double floor = 1e30;
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    std::unique_ptr<char[]> destination(new char[bytes]);
    std::memcpy(destination.get(), source.data(), bytes);
    benchmark::DoNotOptimize(destination.get());
    benchmark::ClobberMemory();
    floor = std::min(floor, Seconds(start));
  }

  const CutTimings sum = cutbench::TimeCuts(state, cut, victim, plane);
  const double n = static_cast<double>(state.iterations());
  state.counters["slice_Mtri/s"] = triangles / (sum.slice / n) / 1e6;
  state.counters["cut_Mtri/s"] = triangles / (sum.total / n) / 1e6;
  state.counters["cap_share"] = sum.cap / sum.total;
  state.counters["x_floor"] = (sum.total / n) / floor;
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(std::to_string(mesh->TriangleCount()) + " triangles, skinned");
}

// "human" (target, animator) with "Body" (skinned renderer) over the bones.
struct HumanScene {
  core::SceneObject* object = nullptr;
  CutterTarget* target = nullptr;

  HumanScene() {
    object = &core::CreateObject("human");
    core::SceneObject& body = core::CreateObject("Body", &object->transform());
    core::SceneObject& armature = core::CreateObject("Armature", &object->transform());
    const auto& defs = ragdoll::HumanoidBones();
    std::vector<core::Ref<core::Transform>> bones;
    for (const ragdoll::HumanoidBone& def : defs) {
      core::Transform* parent = def.parent < 0 ? &armature.transform() : bones[static_cast<size_t>(def.parent)].Get();
      core::SceneObject& bone = core::CreateObject(def.name, parent);
      bone.transform().SetLocalPosition(def.parent < 0 ? def.head
                                                       : def.head - defs[static_cast<size_t>(def.parent)].head);
      bones.emplace_back(bone.transform());
    }
    bones[3]->SetLocalRotation(core::Quat::Euler(0, 0, -50));
    auto& renderer = body.AddComponent<core::SkinnedMeshRenderer>();
    renderer.SetSharedMesh(Humanoid());
    renderer.SetRootBone(bones[0]);
    renderer.SetBones(bones);
    renderer.SetSharedMaterials({std::make_shared<core::Material>()});
    auto controller = std::make_shared<core::RuntimeAnimatorController>();
    controller->AddState("Idle", 2.0f);
    object->AddComponent<core::Animator>().SetRuntimeAnimatorController(controller);
    target = &object->AddComponent<CutterTarget>();
    target->SetMesh(&body.transform());
  }
};

void BM_MainThreadCut(benchmark::State& state) {
  const core::ScopedStderrLog quiet(false);
  core::Engine::Reset();
  HumanScene scene;
  Cutter& cutter = core::CreateObject("Cutter").AddComponent<Cutter>();
  cutter.SetAutoDestroyTarget(false);
  cutter.SetNeedAnimation(state.range(0) == 1);
  // The main thread's share only: it must not wait while the worker cuts.
  Cutter::SetWaitForWorker(false);
  core::Engine::Frame();

  double snapshotSum = 0, buildSum = 0;
  for (auto _ : state) {
    CutResultObjects pieces;
    bool done = false;
    auto callback = [&](bool ok, const CutResultObjects& objects, std::shared_ptr<const CutterPlane>, const std::any&) {
      done = true;
      if (ok) pieces = objects;
    };
    const auto start = Clock::now();
    cutter.Cut(scene.target, {0, 1.0f, 0}, {0.1f, 1.0f, 0.05f}, callback);
    const double snapshot = Seconds(start);
    // The frame that finds the result builds it; the frames before it only
    // wait for the worker (results never come in the frame of their request).
    double build = 0;
    while (!done) {
      const auto step = Clock::now();
      core::Engine::Frame();
      build = Seconds(step);
      if (!done) std::this_thread::yield();
    }
    if (pieces.size() != 2) {
      state.SkipWithError("the cut failed");
      break;
    }
    snapshotSum += snapshot;
    buildSum += build;
    state.SetIterationTime(snapshot + build);
    for (const auto& piece : pieces) core::DestroyImmediate(piece->transform().Root().sceneObject());
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["snapshot_ms"] = snapshotSum / n * 1e3;
  state.counters["build_ms"] = buildSum / n * 1e3;
  state.SetLabel(state.range(0) == 1 ? "animated pieces" : "static pieces");
  Cutter::SetWaitForWorker(true);
  core::Engine::Reset();
}

}  // namespace

BENCHMARK(BM_SliceHumanoid)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MainThreadCut)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime();
