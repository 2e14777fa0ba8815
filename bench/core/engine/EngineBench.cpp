// Cost of the engine's bookkeeping at kit scale: a frame with 4000 jobs that
// wait for the next frame, destroying 4000 objects that each run a job, and
// 4000 copies of a small template.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/Job.h"

using namespace core;

namespace {

constexpr int kCount = 4000;

Job Forever() {
  for (;;) co_await NextFrame{};
}

class Runner : public Behaviour {
 public:
  void Awake() override { StartJob(Forever()); }
};

class Holder : public Behaviour {
 public:
  Ref<SceneObject> target;
  float speed = 1.0f;
  void OnCloned(const CloneMap& map) override { target = map.Remap(target); }
};

std::vector<SceneObject*> MakeRunners(Transform* parent = nullptr) {
  std::vector<SceneObject*> objects;
  objects.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    SceneObject& o = CreateObject("Runner", parent);
    o.AddComponent<Runner>();
    objects.push_back(&o);
  }
  return objects;
}

void BM_FrameWith4000WaitingJobs(benchmark::State& state) {
  Engine::Reset();
  MakeRunners();
  Engine::Frame();
  for (auto _ : state) Engine::Frame();
  state.counters["jobs"] = Engine::RunningJobCount();
  Engine::Reset();
}
BENCHMARK(BM_FrameWith4000WaitingJobs)->Unit(benchmark::kMillisecond);

// Destroy() on every object, then the frame whose end carries them out.
void BM_Destroy4000ObjectsWithJobs(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Engine::Reset();
    std::vector<SceneObject*> objects = MakeRunners();
    Engine::Frame();
    state.ResumeTiming();
    for (SceneObject* o : objects) Destroy(*o);
    Engine::Frame();
  }
  Engine::Reset();
}
BENCHMARK(BM_Destroy4000ObjectsWithJobs)->Unit(benchmark::kMillisecond);

// The same 4000 as children of one object (a field of scattered copies).
void BM_Destroy4000ChildrenWithJobs(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Engine::Reset();
    SceneObject& field = CreateObject("Field");
    std::vector<SceneObject*> objects = MakeRunners(&field.transform());
    Engine::Frame();
    state.ResumeTiming();
    for (SceneObject* o : objects) Destroy(*o);
    Engine::Frame();
  }
  Engine::Reset();
}
BENCHMARK(BM_Destroy4000ChildrenWithJobs)->Unit(benchmark::kMillisecond);

// A root with two children and three components, one holding a reference into the copy.
void BM_Instantiate4000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Engine::Reset();
    SceneObject& tmpl = Engine::CreateTemplate("Item");
    SceneObject& a = CreateObject("A", &tmpl.transform());
    CreateObject("B", &tmpl.transform()).AddComponent<Holder>();
    tmpl.AddComponent<Holder>().target = Ref<SceneObject>(a);
    a.AddComponent<Holder>();
    state.ResumeTiming();
    for (int i = 0; i < kCount; ++i) Instantiate(tmpl);
  }
  Engine::Reset();
}
BENCHMARK(BM_Instantiate4000)->Unit(benchmark::kMillisecond);

}  // namespace
