/*
 * Exercises cutting on background threads: requests go in through Cut, and each served one comes
 * back through OnCutted or OnFailed on a worker's thread. Reports gathers those events under a
 * lock, so the test thread can wait for a number of them and then inspect them, and the tag in
 * TaggedInfo ties a report to its request. Handlers have to be subscribed before the first Cut, or
 * an early report would pass them by. Where there is an event to wait for, the tests use signals
 * and promises; where they must show that nothing happens, they sleep briefly and count.
 */
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <stdexcept>
#include <thread>

#include "core/log/Log.h"
#include "cutting/AutoResetSignal.h"
#include "cutting/CutWorker.h"
#include "cutting/ProceduralMesh.h"
#include "tests/cutting/CutTestSupport.h"

using namespace MeshCutter;
using namespace std::chrono_literals;
using cuttest::Vec3;

namespace {

// The spelling is part of the match: log lines are compared with it letter for letter.
constexpr std::string_view kErrorPrefix = "Error occuered in cutting. ";

// One raised event: whether it was OnCutted, the request, which the report now owns, and the
// thread that raised it.
struct Report {
  bool cut;
  std::unique_ptr<CutterInfo> info;
  std::thread::id thread;
};

// Takes every report of a worker, from whichever thread raises it.
class Reports {
 public:
  // The handlers capture this, so the object must stay alive for as long as the worker can raise
  // events.
  explicit Reports(CutWorker& worker) {
    worker.OnCutted.Subscribe([this](std::unique_ptr<CutterInfo>& info) { Add(true, info); });
    worker.OnFailed.Subscribe([this](std::unique_ptr<CutterInfo>& info) { Add(false, info); });
  }

  // Returns false on timeout. The count is checked under the lock before sleeping, so reports that
  // came in earlier are not missed, and more than count also satisfies it.
  bool WaitFor(size_t count, std::chrono::seconds timeout = 60s) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] { return _reports.size() >= count; });
  }

  size_t Count() {
    std::lock_guard lock(_mutex);
    return _reports.size();
  }

  // Hands over the reports together with the requests they own. The tests call it once for each
  // Reports, after WaitFor.
  std::vector<Report> Take() {
    std::lock_guard lock(_mutex);
    return std::move(_reports);
  }

 private:
  void Add(bool cut, std::unique_ptr<CutterInfo>& info) {
    std::lock_guard lock(_mutex);
    // Moves the request out through the reference, so the pointer the handler was given is null
    // afterwards. The thread id is read here because this runs on the raising thread.
    _reports.push_back({cut, std::move(info), std::this_thread::get_id()});
    _changed.notify_all();
  }

  std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<Report> _reports;
};

// A requester's own request: the worker must hand back this very object,
// its extra data untouched.
struct TaggedInfo : CutterInfo {
  std::any UserData;
};

std::unique_ptr<TaggedInfo> Request(const CutterObject& victim, Vec3 position, Vec3 normal, int tag) {
  auto info = std::make_unique<TaggedInfo>();
  info->CutterObject = victim;
  info->CutterPlane = cuttest::Plane(position, normal);
  info->UserData = tag;
  return info;
}

// Throws if the request came back as another type, and any_cast throws if UserData holds something
// other than an int, so it suits only requests whose tag was left in place.
int Tag(const Report& r) {
  const auto* tagged = dynamic_cast<const TaggedInfo*>(r.info.get());
  if (!tagged) throw std::logic_error("the worker lost the request's own type");
  return std::any_cast<int>(tagged->UserData);
}

CutterObject Sphere() { return cuttest::Victim(ProceduralMesh::UvSphere(1.0f, 16, 10)); }

// Linux lists each thread of the process under this directory, with its name in comm. Names there
// hold at most 15 characters, which "Cutting thread0" just fills, so a number of two digits would
// not fit.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

}  // namespace

TEST(AutoResetSignalTest, EachSetReleasesOneWait) {
  AutoResetSignal signal;
  signal.Set();
  signal.Set();  // nobody waited: still one set
  EXPECT_TRUE(signal.Wait());
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { released += signal.Wait() ? 1 : 0; });
  // Gives the three threads time to reach Wait. The one set left over from above is already used
  // up, so none of them may pass.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(released, 0);
  signal.Set();
  // With threads waiting, two sets must release two of them and not merge as the pair at the top
  // did; otherwise the loop below would never end.
  signal.Set();
  while (released < 2) std::this_thread::yield();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(released, 2);
  signal.Cancel();  // the third one returns false
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(released, 2);
  // Cancelling lasts: a Wait that begins afterwards returns false too.
  EXPECT_FALSE(signal.Wait());
}

TEST(CutWorkerTest, ServesRequestsInQueueOrder) {
  // One thread, so the reports must arrive in the order of the requests. With more threads that
  // order would not be fixed.
  CutWorker worker(1);
  Reports reports(worker);
  const CutterObject sphere = Sphere();
  const float heights[] = {0.5f, -0.2f, 3.0f, 0.0f, 0.7f};  // the third misses
  for (int tag = 0; tag < 5; ++tag) worker.Cut(Request(sphere, {0.05f, heights[tag], 0}, {0.1f, 1, 0}, tag));
  ASSERT_TRUE(reports.WaitFor(5));
  const std::vector<Report> got = reports.Take();
  ASSERT_EQ(got.size(), 5u);
  for (int tag = 0; tag < 5; ++tag) {
    const Report& r = got[static_cast<size_t>(tag)];
    EXPECT_EQ(Tag(r), tag);
    // Tag 2 cuts at height 3, clear of the sphere of radius 1. It must still be reported in its
    // turn, as a failure without pieces.
    EXPECT_EQ(r.cut, tag != 2);
    EXPECT_EQ(r.info->CutterMeshes.has_value(), tag != 2);
    EXPECT_NE(r.thread, std::this_thread::get_id());
    EXPECT_EQ(r.thread, got[0].thread);
  }
}

TEST(CutWorkerTest, BadRequestsFailAndTheNextIsServed) {
  const core::MeshData good = ProceduralMesh::UvSphere(1.0f, 12, 8);
  // Each case changes its own copy of the good sphere, so one defect does not leak into the next
  // case.
  auto with = [&](auto change) {
    core::MeshData m = good;
    change(m);
    return cuttest::Victim(std::move(m));
  };
  auto retriangled = [&](std::vector<int32_t> indices) {
    core::MeshData m = good;
    m.SetTriangles(std::move(indices), 0);
    return cuttest::Victim(std::move(m));
  };
  struct Case {
    const char* name;
    CutterObject victim;
    Vec3 normal;
    // True if the cut must throw and log an error. False if it runs normally but finds nothing to
    // cut; both kinds end in OnFailed.
    bool error;
  } cases[] = {
      {"index outside the vertices", retriangled({0, 1, 99999}), {0, 1, 0}, true},
      {"index count not a multiple of three", retriangled({0, 1, 2, 3}), {0, 1, 0}, true},
      {"no normals", with([](core::MeshData& m) { m.normals.clear(); }), {0, 1, 0}, true},
      {"no uvs", with([](core::MeshData& m) { m.uv.clear(); }), {0, 1, 0}, true},
      {"NaN position", with([](core::MeshData& m) { m.vertices[5].x = std::nanf(""); }), {0, 1, 0}, true},
      {"infinite position", with([](core::MeshData& m) { m.vertices[7].z = INFINITY; }), {0, 1, 0}, true},
      {"empty mesh", cuttest::Victim(core::MeshData("empty")), {0, 1, 0}, false},
      {"zero normal", cuttest::Victim(good), {0, 0, 0}, false},
  };
  CutWorker worker(1);
  Reports reports(worker);
  core::LogCapture log;
  const int count = static_cast<int>(std::size(cases));
  for (int i = 0; i < count; ++i) worker.Cut(Request(cases[i].victim, {0, 0.1f, 0}, cases[i].normal, i));
  // A sound request comes last, to show that the thread survives all the failures before it.
  worker.Cut(Request(cuttest::Victim(good), {0, 0.1f, 0}, {0, 1, 0}, count));
  ASSERT_TRUE(reports.WaitFor(static_cast<size_t>(count + 1)));
  const std::vector<Report> got = reports.Take();

  std::vector<std::string> errors;
  for (const auto& line : log.Lines())
    if (line.text.starts_with(kErrorPrefix)) {
      EXPECT_EQ(line.level, core::LogLevel::Error);
      errors.push_back(line.text.substr(kErrorPrefix.size()));
    }
  // The single thread logs in queue order, so the n-th error line belongs to the n-th case marked
  // as an error. Cases that find nothing do not advance the counter.
  size_t nextError = 0;
  for (int i = 0; i < count; ++i) {
    const Report& r = got[static_cast<size_t>(i)];
    EXPECT_EQ(Tag(r), i);
    EXPECT_FALSE(r.cut) << cases[i].name;
    EXPECT_FALSE(r.info->CutterMeshes.has_value()) << cases[i].name;
    if (cases[i].error) {
      ASSERT_LT(nextError, errors.size()) << cases[i].name;
      EXPECT_TRUE(errors[nextError].starts_with("MeshCut: ")) << errors[nextError];
      ++nextError;
    }
  }
  EXPECT_EQ(nextError, errors.size()) << "one error line per failing cut, none for cuts that find nothing";
  // The two are the empty mesh and the zero normal, which puts all points on the same side.
  EXPECT_EQ(log.Count("No need cutting, because all verticies are in one side."), 2);
  EXPECT_TRUE(got.back().cut);
}

// A handler that throws counts as an error of the cut: logged, then OnFailed.
TEST(CutWorkerTest, ThrowingHandlerReportsFailure) {
  CutWorker worker(1);
  worker.OnCutted.Subscribe([](std::unique_ptr<CutterInfo>&) { throw std::runtime_error("handler broke"); });
  Reports reports(worker);  // its OnCutted handler runs after the throwing one, so it never sees the cut
  core::LogCapture log;
  worker.Cut(Request(Sphere(), {0, 0, 0}, {0, 1, 0}, 1));
  // Passes above the sphere and fails in the ordinary way, without an error line. That is why the
  // count at the end is 1 although both requests fail.
  worker.Cut(Request(Sphere(), {0, 9, 0}, {0, 1, 0}, 2));
  ASSERT_TRUE(reports.WaitFor(2));
  const std::vector<Report> got = reports.Take();
  EXPECT_FALSE(got[0].cut);
  EXPECT_EQ(Tag(got[0]), 1);
  // The cut itself had succeeded before the handler threw, so the failed report still carries its
  // pieces.
  EXPECT_TRUE(got[0].info->CutterMeshes.has_value());
  EXPECT_EQ(Tag(got[1]), 2);
  EXPECT_EQ(log.Count("Error occuered in cutting. handler broke"), 1);
}

TEST(CutWorkerTest, ThreadCountsAndNames) {
  {
    CutWorker idle(0);
    EXPECT_EQ(idle.thread_count, 0);
    Reports reports(idle);
    // Without threads the request is accepted but nobody serves it, so neither event may come.
    idle.Cut(Request(Sphere(), {0, 0, 0}, {0, 1, 0}, 0));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(reports.Count(), 0u);
  }
  EXPECT_THROW(CutWorker(-1), std::invalid_argument);

  CutWorker worker;
  // hardware_concurrency may return 0 when the number is unknown; one thread is then expected.
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(worker.thread_count, processors);
  const std::vector<std::string> names = ThreadNames();
  auto cutting = [](const std::string& n) { return n.starts_with("Cutting thread"); };
  // The names are those of the whole process, so the count is right only if workers of earlier
  // tests have ended their threads.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), cutting), processors);
  EXPECT_NE(std::find(names.begin(), names.end(), "Cutting thread0"), names.end());
  if (processors > 1) {
    EXPECT_NE(std::find(names.begin(), names.end(), "Cutting thread1"), names.end());
  }
}

TEST(CutWorkerTest, NothingIsReportedAfterThreadStop) {
  CutWorker worker(1);
  std::promise<void> entered, gate;
  std::shared_future<void> gateOpen = gate.get_future().share();
  std::atomic<bool> first{true};
  worker.OnCutted.Subscribe([&](std::unique_ptr<CutterInfo>&) {
    // Only the first cut signals and waits. A second set_value on the same promise would throw.
    if (first.exchange(false)) {
      entered.set_value();
      gateOpen.wait();
    }
  });
  Reports reports(worker);

  // The second request tells when threadStop has dropped the queue: its user
  // data dies with it.
  std::promise<void> dropped;
  // The deleter runs when the last owner lets go and turns the death of a queued request into a
  // signal.
  auto droppedSignal = std::shared_ptr<int>(new int(1), [&](int* p) {
    delete p;
    dropped.set_value();
  });
  const CutterObject sphere = Sphere();
  worker.Cut(Request(sphere, {0, 0, 0}, {0, 1, 0}, 0));
  auto second = Request(sphere, {0, 0, 0}, {0, 1, 0}, 1);
  second->UserData = droppedSignal;
  // Leaves the queued request as the only owner. If the test kept its share, dropped would never
  // be set, the opener would wait forever and the gate would stay shut.
  droppedSignal.reset();
  worker.Cut(std::move(second));
  worker.Cut(Request(sphere, {0, 0, 0}, {0, 1, 0}, 2));

  entered.get_future().wait();  // the first report is being raised
  // Needs a thread of its own, because the test thread is inside threadStop while the first
  // handler still blocks. Opening the gate only after the drop matters too: earlier, the worker
  // could finish its report and go on to the second request.
  std::thread opener([&] {
    dropped.get_future().wait();
    gate.set_value();
  });
  worker.threadStop();
  opener.join();
  EXPECT_EQ(reports.Count(), 1u) << "the report under way completes; the queued requests are dropped";

  // A request made after the stop must not throw and must not be reported.
  worker.Cut(Request(sphere, {0, 0, 0}, {0, 1, 0}, 3));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(reports.Count(), 1u);
}

// Several workers, one to four threads each, cutting at once: every request is
// reported once, with the pieces a single-threaded cut gives; then a stop
// under load. Runs under ThreadSanitizer too.
TEST(CutWorkerThreadedTest, SeveralWorkersCuttingAtOnce) {
  core::MeshData skinned = ProceduralMesh::UvSphere(1.0f, 24, 14);
  ProceduralMesh::AddHeightSkinWeights(skinned, 6);
  ProceduralMesh::SplitSubmeshes(skinned, 2);
  core::MeshData broken = ProceduralMesh::Cube(1.0f, 2);
  broken.SetTriangles({0, 1, 1000}, 0);
  const CutterObject victims[] = {cuttest::Victim(skinned), cuttest::Victim(ProceduralMesh::Torus(1.0f, 0.3f, 24, 10)),
                                  cuttest::Victim(ProceduralMesh::Cube(1.2f, 5)), cuttest::Victim(broken)};

  // What a request should give, worked out beforehand on the test thread. An empty expected stands
  // for a miss or an exception alike, since the worker reports both through OnFailed.
  struct Planned {
    size_t victim;
    std::shared_ptr<const CutterPlane> plane;
    CutResult expected;
  };
  // A fixed seed, so a failing index means the same cut on the next run.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<Planned> plan;
  const MeshCut direct;
  const core::ScopedStderrLog quiet(false);  // restored however the test ends
  for (int i = 0; i < 240; ++i) {
    const size_t v = static_cast<size_t>(i) % std::size(victims);
    auto plane = cuttest::Plane(Vec3(unit(rng), unit(rng), unit(rng)) * 0.8f, Vec3(unit(rng), unit(rng), unit(rng)));
    CutResult expected;
    try {
      expected = direct.Cut(victims[v], plane);
    } catch (const std::exception&) {
    }
    plan.push_back({v, plane, std::move(expected)});
  }
  // Guards against a plan of mere misses. The broken victim takes 60 of the 240 requests, so at
  // most 180 can succeed.
  EXPECT_GT(std::count_if(plan.begin(), plan.end(), [](const Planned& p) { return p.expected.has_value(); }), 100);

  {
    std::vector<std::unique_ptr<CutWorker>> workers;
    std::vector<std::unique_ptr<Reports>> reports;
    for (int threads = 1; threads <= 4; ++threads) {
      workers.push_back(std::make_unique<CutWorker>(threads));
      reports.push_back(std::make_unique<Reports>(*workers.back()));
    }
    for (size_t i = 0; i < plan.size(); ++i) {
      auto info = std::make_unique<TaggedInfo>();
      info->CutterObject = victims[plan[i].victim];
      info->CutterPlane = plan[i].plane;
      info->UserData = static_cast<int>(i);
      workers[i % workers.size()]->Cut(std::move(info));
    }
    std::vector<int> seen(plan.size(), 0);
    for (size_t w = 0; w < workers.size(); ++w) {
      // Worker w's share, rounded up for the first ones: 240 requests over 4 workers give 60 each,
      // and 10 would give 3, 3, 2, 2.
      const size_t expectedCount = (plan.size() + workers.size() - 1 - w) / workers.size();
      ASSERT_TRUE(reports[w]->WaitFor(expectedCount)) << "worker " << w;
      for (const Report& r : reports[w]->Take()) {
        // A worker with several threads may report out of order, so the tag, not the position,
        // finds the plan entry.
        const auto i = static_cast<size_t>(Tag(r));
        ++seen[i];
        const CutResult& expected = plan[i].expected;
        ASSERT_EQ(r.cut, expected.has_value()) << i;
        ASSERT_EQ(r.info->CutterPlane, plan[i].plane);
        if (!r.cut) continue;
        for (size_t side = 0; side < 2; ++side) {
          const CutterMesh& got = (*r.info->CutterMeshes)[side];
          const CutterMesh& want = (*expected)[side];
          // Compared exactly, without a tolerance: the same cut on another thread must give the
          // same floats.
          ASSERT_EQ(got.Vertices, want.Vertices) << i;
          ASSERT_EQ(got.Normals, want.Normals) << i;
          ASSERT_EQ(got.UVs, want.UVs) << i;
          ASSERT_EQ(got.BoneWeights, want.BoneWeights) << i;
          ASSERT_EQ(got.Triangles, want.Triangles) << i;
          ASSERT_EQ(got.SubMeshCount(), want.SubMeshCount()) << i;
        }
      }
    }
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1) << i;
  }

  // Stop while requests are queued and in flight: the first report holds its
  // thread until the stop has begun, so most requests are still queued then.
  // The queue is dropped: at most one report per thread gets out, none after.
  CutWorker busy(4);
  std::atomic<int> events{0};
  std::atomic<bool> stopping{false};
  auto count = [&](std::unique_ptr<CutterInfo>&) {
    // The increment is atomic, so exactly one thread sees 1 and is held, while the others go on
    // cutting.
    if (++events == 1) {
      while (!stopping) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(20ms);  // threadStop is under way by now
    }
  };
  busy.OnCutted.Subscribe(count);
  busy.OnFailed.Subscribe(count);
  for (size_t i = 0; i < 80; ++i) {
    auto info = std::make_unique<CutterInfo>();
    info->CutterObject = victims[i % std::size(victims)];
    info->CutterPlane = plan[i].plane;
    busy.Cut(std::move(info));
  }
  while (events == 0) std::this_thread::sleep_for(1ms);
  // Set before the call, since threadStop keeps this thread busy; the held handler then sleeps a
  // little longer so that the stop can begin.
  stopping = true;
  busy.threadStop();
  const int atStop = events;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(events, atStop);
  EXPECT_GE(atStop, 1);
  EXPECT_LE(atStop, 4) << "queued requests were cut after the stop began";
}

TEST(CutWorkerTest, RequestsCarryTheirCapMode) {
  CutWorker worker(1);
  Reports reports(worker);
  const CutterObject torus = cuttest::Victim(ProceduralMesh::Torus(1.0f, 0.3f, 24, 12));
  for (int tag = 0; tag < 2; ++tag) {
    auto info = Request(torus, {0, 0.05f, 0}, {0, 1, 0}, tag);
    info->CapMode = tag == 0 ? CapMode::Fan : CapMode::Exact;
    worker.Cut(std::move(info));
  }
  ASSERT_TRUE(reports.WaitFor(2));
  const std::vector<Report> got = reports.Take();
  ASSERT_EQ(got.size(), 2u);
  // The fan fills the ring as two disks and reports nothing; exact caps see
  // two loops, one a hole, and leave the pieces closed.
  EXPECT_EQ(got[0].info->CapReport.loops, 0u);
  EXPECT_EQ(got[1].info->CapReport.loops, 2u);
  EXPECT_EQ(got[1].info->CapReport.holes, 1u);
  // Asks for matching directions as well, so the caps must be wound to agree with the walls they
  // close.
  for (const CutterMesh& piece : *got[1].info->CutterMeshes)
    EXPECT_TRUE(cuttest::IsClosed(piece.Vertices, piece.Triangles, true));
}
