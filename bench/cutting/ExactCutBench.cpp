// The exact cut (both pieces, closed caps) on the meshes of the peer comparison
// (bench/cutting/peers), next to the memory floor: a copy of the victim's
// vertex arrays (positions, normals, uvs) and index lists into fresh memory,
// by one thread and by all cores, timed in the same run.
//
// Counters: x_floor_1t, x_floor_all = cut time over the one-thread and the
// all-core copy; threads = the slicer's threads; slice_share, cap_share = the parts of the cut; loops = the
// section's closed loops.

#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "core/log/Log.h"
#include "cutting/MeshCut.h"
#include "cutting/ProceduralMesh.h"

namespace {

using namespace MeshCutter;
using core::Vec3;

// Appends the parts, each moved by its offset, into one mesh with a single index list. A part
// whose flip entry is true is turned inside out, so it bounds a hollow instead of a solid. flip
// needs one entry per part, and only submesh 0 of each part is read.
core::MeshData Join(const std::vector<std::pair<core::MeshData, Vec3>>& parts, const std::vector<bool>& flip) {
  core::MeshData out("joined");
  std::vector<int32_t> tris;
  for (size_t k = 0; k < parts.size(); ++k) {
    const auto& [mesh, offset] = parts[k];
    // Taken before the part's vertices are appended: if the parts so far hold 100 vertices, this
    // part's index 0 becomes 100.
    const auto base = static_cast<int32_t>(out.vertices.size());
    for (size_t v = 0; v < mesh.vertices.size(); ++v) {
      out.vertices.push_back(mesh.vertices[v] + offset);
      // A flipped part needs both changes, the negated normal here and the reversed winding below,
      // or its normals and its faces would point opposite ways.
      out.normals.push_back(flip[k] ? -mesh.normals[v] : mesh.normals[v]);
      out.uv.push_back(mesh.uv[v]);
    }
    const std::vector<int32_t>& t = mesh.GetTriangles(0);
    for (size_t i = 0; i < t.size(); i += 3) {
      tris.push_back(base + t[i]);
      tris.push_back(base + (flip[k] ? t[i + 2] : t[i + 1]));
      tris.push_back(base + (flip[k] ? t[i + 1] : t[i + 2]));
    }
  }
  out.SetTriangles(std::move(tris), 0);
  return out;
}

// One cutting plane and its label. The victim is not stored here; Mesh picks it by the same index.
struct Case {
  const char* name;
  Vec3 point, normal;
};
// The row order is tied to the switch in Mesh and to the range 0 to 5 at the registration, so a
// new row needs a change in all three.
const Case kCases[] = {
    {"genus3 1.97M, z plane", {0, 0, 0.01f}, {0, 0, 1}},
    {"genus3 1.97M, tilted", {0.3f, 0.05f, 0}, {0.3f, 1, 0.2f}},
    {"vessel 1.39M, axial", {0.01f, 0, 0}, {1, 0, 0}},
    {"shells 5x, 0.61M", {0, 0.02f, 0}, {0.1f, 1, 0.05f}},
    {"small shells 2500x, 0.8M", {0.05f, 0.03f, 0}, {0.02f, 1, 0.01f}},
    {"cube-sphere 3M", {0.1f, 0.2f, 0.05f}, {0.2f, 1, 0.3f}},
};

core::MeshData Mesh(int64_t index) {
  using namespace ProceduralMesh;
  switch (index) {
    case 0:
    case 1: {
      // Cases 0 and 1 differ only in the plane. 1024 x 320 cells of two triangles are 655,360 per
      // ring, which three rings bring to the label's 1.97M.
      const core::MeshData ring = Torus(1.0f, 0.35f, 1024, 320);
      return Join({{ring, {-2.5f, 0, 0}}, {ring, {0, 0, 0}}, {ring, {2.5f, 0, 0}}}, {false, false, false});
    }
    case 2:
      // The inner sphere is flipped, which leaves a solid wall 0.03 thick between the radii 0.97
      // and 1.
      return Join({{UvSphere(1.0f, 1000, 350), {0, 0, 0}}, {UvSphere(0.97f, 1000, 350), {0, 0, 0}}}, {false, true});
    case 3: {
      std::vector<std::pair<core::MeshData, Vec3>> parts;
      for (float r : {1.0f, 0.8f, 0.6f, 0.4f, 0.2f}) parts.push_back({UvSphere(r, 256, 240), {0, 0, 0}});
      // Alternate flips make nested solids: solid from 1.0 to 0.8, hollow to 0.6, solid to 0.4,
      // hollow to 0.2, then a solid core. The plane passes about 0.02 from the centre and so
      // crosses all five spheres.
      return Join(parts, {false, true, false, true, false});
    }
    case 4: {
      std::vector<std::pair<core::MeshData, Vec3>> parts;
      const core::MeshData ball = UvSphere(0.4f, 16, 11);
      // The centres run from -24.5 to 24.5 in steps of 1, so balls of radius 0.4 stay 0.2 apart.
      // The tilted plane does not meet every ball: at x = z = 24.5 its height is about -0.70,
      // below the ball there.
      for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 50; ++j) parts.push_back({ball, {i - 24.5f, 0, j - 24.5f}});
      return Join(parts, std::vector<bool>(parts.size(), false));
    }
    default: {
      // Normalizing moves each grid point of the cube onto the unit sphere, where the position is
      // also the normal. 6 faces x 500 x 500 cells x 2 triangles give the 3M.
      core::MeshData ball = Cube(2.0f, 500);
      for (size_t v = 0; v < ball.vertices.size(); ++v)
        ball.normals[v] = ball.vertices[v] = ball.vertices[v].Normalized();
      return ball;
    }
  }
}

// Builds a victim at its first use and keeps it until the program ends. The library may enter a
// benchmark several times to settle the iteration count, and the mesh is not rebuilt for that.
const CutterObject& Victim(int64_t index) {
  static std::map<int64_t, std::unique_ptr<CutterObject>> cache;
  // Index 1 shares slot 0 because both cases cut the same mesh. The reference lets the assignment
  // below fill the map's own entry.
  auto& slot = cache[index == 1 ? 0 : index];
  if (!slot)
    slot = std::make_unique<CutterObject>(std::make_shared<const core::MeshData>(Mesh(index)),
                                          std::vector<core::Mat4>{}, "victim", true);
  return *slot;
}

// Copies the arrays into fresh pages (mapped for the copy, so every run pays
// the page faults a cut's new buffers pay), split among `threads`.
void CopyFresh(const std::vector<std::pair<const void*, size_t>>& from, unsigned threads) {
  for (const auto& [data, bytes] : from) {
    // mmap refuses a length of zero, so each array passed in must hold at least one byte.
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    char* to = static_cast<char*>(mapped);
    // Rounded up so the parts cover everything: 10 bytes on 4 threads give parts of 3, 3, 3 and 1.
    // threads must be at least 1.
    const size_t part = (bytes + threads - 1) / threads;
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
      // Clamping both ends leaves late threads an empty range when the bytes run out: with 5 bytes
      // on 4 threads, the last gets 5 to 5.
      const size_t begin = std::min(bytes, t * part), end = std::min(bytes, begin + part);
      pool.emplace_back(
          [&, begin, end] { std::memcpy(to + begin, static_cast<const char*>(data) + begin, end - begin); });
    }
    // The calling thread copies the first part itself, so with one thread no other is started.
    std::memcpy(to, data, std::min(bytes, part));
    // All copies must have ended before the pages are unmapped below.
    for (std::thread& thread : pool) thread.join();
    // Makes the copied bytes count as used; otherwise the compiler could drop writes to memory
    // that is unmapped right away.
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
    munmap(mapped, bytes);
  }
}

// Takes the best of five runs, since disturbances only add time. Each run includes mapping,
// starting threads and unmapping.
double Fastest(const std::vector<std::pair<const void*, size_t>>& from, unsigned threads) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    CopyFresh(from, threads);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_ExactCut(benchmark::State& state) {
  const core::ScopedStderrLog quiet(false);
  const Case& c = kCases[state.range(0)];
  const CutterObject& victim = Victim(state.range(0));
  const CutterMesh& m = victim.CutterMesh;
  // Borrowed pointers with byte counts; the cache in Victim keeps the arrays alive.
  std::vector<std::pair<const void*, size_t>> arrays = {{m.Vertices.data(), m.Vertices.size() * sizeof(Vec3)},
                                                        {m.Normals.data(), m.Normals.size() * sizeof(Vec3)},
                                                        {m.UVs.data(), m.UVs.size() * sizeof(core::Vec2)}};
  for (int s = 0; s < m.SubMeshCount(); ++s)
    arrays.push_back({m.GetIndices(s).data(), m.GetIndices(s).size() * sizeof(int32_t)});
  const double floor1 = Fastest(arrays, 1);
  // hardware_concurrency may return 0 when the count is unknown, and CopyFresh divides by the
  // thread count.
  const double floorAll = Fastest(arrays, std::max(1u, std::thread::hardware_concurrency()));

  const auto plane = std::make_shared<const CutterPlane>(c.point, c.normal);
  const MeshCut cut(static_cast<int>(state.range(1)));
  CutTimings sum;
  CapReport report;
  for (auto _ : state) {
    CutTimings t;
    // The result is released at the end of each turn, which falls into the benchmark's reported
    // time but not into sum, as Cut has filled t by then.
    CutResult result = cut.Cut(victim, plane, CapMode::Exact, &t, &report);
    benchmark::DoNotOptimize(result);
    sum.slice += t.slice;
    sum.cap += t.cap;
    sum.total += t.total;
  }
  // Mean time of one cut, in the same unit as the floors: a 30 ms cut over a 10 ms copy gives a
  // factor of 3.
  const double each = sum.total / static_cast<double>(state.iterations());
  state.counters["x_floor_1t"] = benchmark::Counter(each / floor1);
  state.counters["x_floor_all"] = benchmark::Counter(each / floorAll);
  state.counters["floor_1t_ms"] = benchmark::Counter(floor1 * 1e3);
  state.counters["slice_share"] = benchmark::Counter(sum.slice / sum.total);
  state.counters["cap_share"] = benchmark::Counter(sum.cap / sum.total);
  state.counters["loops"] = benchmark::Counter(static_cast<double>(report.loops));
  state.counters["threads"] = benchmark::Counter(cut.Threads());
  state.SetLabel(c.name);
}

}  // namespace

// Second argument: the slicer's threads (1: the calling thread only; 0: the
// hardware's count).
BENCHMARK(BM_ExactCut)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 5, 1), {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
