#include "cutting/MeshCut.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <numeric>
#include <span>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/log/Log.h"
#include "cutting/CapTrace.h"

namespace MeshCutter {
namespace {

using Clock = std::chrono::steady_clock;
using core::SkinWeight;
using core::Vec2;
using core::Vec3;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

struct TriangleCounts {
  size_t left = 0;
  size_t right = 0;
  size_t split = 0;
};

void CheckPositions(const CutterMesh& mesh) {
  for (size_t i = 0; i < mesh.Vertices.size(); ++i) {
    const Vec3 v = mesh.Vertices[i];
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
      throw std::invalid_argument(fmt::format("MeshCut: vertex {} is not finite ({}, {}, {})", i, v.x, v.y, v.z));
  }
}

// Checks every index against the shortest array a triangle reads and counts,
// per submesh (bit 0 of `sides` is the side), the triangles that stay whole on each side and those that are
// split; one pass over the index lists.
std::vector<TriangleCounts> CountTriangles(const CutterMesh& mesh, const std::vector<uint8_t>& sides) {
  size_t limit = mesh.Vertices.size();
  const char* shortest = "vertices";
  auto narrow = [&](size_t size, const char* what) {
    if (size < limit) {
      limit = size;
      shortest = what;
    }
  };
  narrow(mesh.Normals.size(), "normals");
  narrow(mesh.UVs.size(), "uvs");
  if (mesh.HasBoneWeight()) narrow(mesh.BoneWeights.size(), "skin weights");

  std::vector<TriangleCounts> counts(static_cast<size_t>(mesh.SubMeshCount()));
  for (int s = 0; s < mesh.SubMeshCount(); ++s) {
    const std::vector<int32_t>& indices = mesh.GetIndices(s);
    if (indices.size() % 3 != 0)
      throw std::invalid_argument(
          fmt::format("MeshCut: submesh {} has {} indices, not a multiple of three", s, indices.size()));
    TriangleCounts& c = counts[static_cast<size_t>(s)];
    for (size_t j = 0; j < indices.size(); j += 3) {
      // Negative indices turn into huge unsigned ones and fail the same test.
      const auto a = static_cast<uint32_t>(indices[j]);
      const auto b = static_cast<uint32_t>(indices[j + 1]);
      const auto d = static_cast<uint32_t>(indices[j + 2]);
      if (std::max({a, b, d}) >= limit) {
        size_t bad = j;
        while (static_cast<uint32_t>(indices[bad]) < limit) ++bad;
        throw std::out_of_range(fmt::format("MeshCut: submesh {} index {} (entry {}) is outside the {} {}", s,
                                            indices[bad], bad, limit, shortest));
      }
      const int left = (sides[a] & 1) + (sides[b] & 1) + (sides[d] & 1);
      c.left += left == 3;
      c.right += left == 0;
      c.split += left == 1 || left == 2;
    }
  }
  return counts;
}

// 1e-6 of the largest extent, plus four float steps of the largest
// coordinate, so that far from the origin rounding still welds.
float WeldDistanceFrom(Vec3 lo, Vec3 hi) {
  const double extent = std::max({double(hi.x) - lo.x, double(hi.y) - lo.y, double(hi.z) - lo.z});
  const double magnitude =
      std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z), std::fabs(hi.x), std::fabs(hi.y), std::fabs(hi.z)});
  return static_cast<float>(std::min(1e-6 * extent + 4.8e-7 * magnitude, 1e30));
}

float WeldDistanceOf(const std::vector<Vec3>& vertices) {
  if (vertices.empty()) return 0.0f;
  Vec3 lo = vertices[0], hi = vertices[0];
  for (const Vec3& v : vertices) {
    lo = Vec3(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
    hi = Vec3(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
  }
  return WeldDistanceFrom(lo, hi);
}

// Signed distance of `v` from the plane, in double.
double Height(const CutterPlane& blade, Vec3 v) {
  const Vec3 n = blade.Normal(), p = blade.Position();
  return double(n.x) * (double(v.x) - p.x) + double(n.y) * (double(v.y) - p.y) + double(n.z) * (double(v.z) - p.z);
}

// True if the victim's triangle (p1, p2, p3), by its winding, faces against
// the plane normal.
bool FacesAgainst(const CutterMesh& mesh, const CutterPlane& blade, int p1, int p2, int p3) {
  const Vec3 &a = mesh.Vertices[static_cast<size_t>(p1)], &b = mesh.Vertices[static_cast<size_t>(p2)],
             &c = mesh.Vertices[static_cast<size_t>(p3)];
  const double e1x = double(b.x) - a.x, e1y = double(b.y) - a.y, e1z = double(b.z) - a.z;
  const double e2x = double(c.x) - a.x, e2y = double(c.y) - a.y, e2z = double(c.z) - a.z;
  const Vec3 n = blade.Normal();
  return (e1y * e2z - e1z * e2y) * n.x + (e1z * e2x - e1x * e2z) * n.y + (e1x * e2y - e1y * e2x) * n.z < 0.0;
}

// The edges of a victim face on the plane, as the face runs them, as cut
// segments of the exact caps.
void AddFaceSegments(MeshCut::MeshCutData& data, int p1, int p2, int p3) {
  const CutterMesh& mesh = data.VictimMesh;
  const int corners[3] = {p1, p2, p3};
  for (size_t k = 0; k < 3; ++k) {
    const auto a = static_cast<size_t>(corners[k]), b = static_cast<size_t>(corners[(k + 1) % 3]);
    data.NewVertices.push_back(mesh.Vertices[a]);
    data.NewVertices.push_back(mesh.Vertices[b]);
    if (mesh.HasBoneWeight()) {
      data.NewBoneWeights.push_back(mesh.BoneWeights[a]);
      data.NewBoneWeights.push_back(mesh.BoneWeights[b]);
    }
    data.NewSegmentFlip.push_back(0);
  }
}

// Exact capping: a crossing edge whose end lies within `snap` of the plane is
// cut at that end, so the cut point is bit-identical to the vertex that the
// neighbouring triangles keep.
float SnapFactor(const CutterPlane& blade, Vec3 from, Vec3 to, float t, float snap) {
  if (std::fabs(Height(blade, to)) <= snap) return 1.0f;
  if (std::fabs(Height(blade, from)) <= snap) return 0.0f;
  return t;
}

// Interpolation factor along a crossing edge, from its left end to its right.
float CrossingFactor(const CutterPlane& blade, Vec3 from, Vec3 to) {
  const Vec3 edge = to - from;
  const float length = edge.Magnitude();
  // Too short to have a direction to cast along: the ends nearly coincide, so
  // either one is a fine place for the new vertex.
  if (length <= Vec3::kNormalizeEpsilon) return 0.0f;
  float distance = 0.0f;
  blade.Raycast(from, edge.Normalized(), distance);
  const float t = distance / length;
  // A ray parallel to the plane (both ends at the same height, the right one
  // within 1e-05 of the plane position) has no crossing point.
  if (std::isnan(t)) return 0.0f;
  return std::clamp(t, 0.0f, 1.0f);
}

// A cut point on the edge from `left` to `right` at `t` follows the bones of
// both corners, each by its share (left by 1 - t, right by t): blending slot
// by slot would give the right corner's weights to the left corner's bones,
// and the point would follow bones that are not its own. The four strongest
// bones are kept, scaled to the blended total so that the sum is a lerp's.
SkinWeight BlendWeight(const SkinWeight& left, const SkinWeight& right, float t) {
  std::array<std::pair<int32_t, float>, 8> bones{};
  size_t n = 0;
  float total = 0.0f;
  auto add = [&](int32_t bone, float w) {
    total += w;
    if (!(w > 0.0f)) return;
    for (size_t i = 0; i < n; ++i)
      if (bones[i].first == bone) {
        bones[i].second += w;
        return;
      }
    bones[n++] = {bone, w};
  };
  for (size_t k = 0; k < 4; ++k) add(left.boneIndex[k], left.weight[k] * (1.0f - t));
  for (size_t k = 0; k < 4; ++k) add(right.boneIndex[k], right.weight[k] * t);
  // No positive weight (or NaN): what a slot-wise blend gives, zeros as they come.
  if (n == 0 || !std::isfinite(total)) {
    SkinWeight w = left;
    for (size_t k = 0; k < 4; ++k) w.weight[k] = left.weight[k] + (right.weight[k] - left.weight[k]) * t;
    return w;
  }
  std::stable_sort(bones.begin(), bones.begin() + static_cast<std::ptrdiff_t>(n),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  const size_t m = std::min<size_t>(4, n);
  float kept = 0.0f;
  for (size_t k = 0; k < m; ++k) kept += bones[k].second;
  SkinWeight w;
  for (size_t k = 0; k < m; ++k) {
    w.boneIndex[k] = bones[k].first;
    w.weight[k] = bones[k].second * (total / kept);
  }
  return w;
}

// The four strongest bones of the rim, by weight summed over the rim,
// normalised to sum 1. Ties keep the order in which the bones first appear.
SkinWeight CentreWeight(const std::vector<SkinWeight>& rim) {
  struct Entry {
    int32_t bone;
    float weight;
  };
  std::vector<Entry> table;
  std::unordered_map<int32_t, size_t> slotOf;
  for (const SkinWeight& w : rim)
    for (size_t k = 0; k < 4; ++k) {
      auto [it, inserted] = slotOf.try_emplace(w.boneIndex[k], table.size());
      if (inserted)
        table.push_back({w.boneIndex[k], w.weight[k]});
      else
        table[it->second].weight += w.weight[k];
    }
  // NaN sorts last so that the order stays a strict weak one.
  auto key = [](float w) { return std::isnan(w) ? -std::numeric_limits<float>::infinity() : w; };
  std::stable_sort(table.begin(), table.end(),
                   [&](const Entry& a, const Entry& b) { return key(a.weight) > key(b.weight); });
  const size_t m = std::min<size_t>(4, table.size());
  float total = 0.0f;
  for (size_t k = 0; k < m; ++k) total += table[k].weight;
  // Weights that cancel out give nothing to normalise; the rim's first
  // record keeps the centre bound to a bone of the rim.
  if (total == 0.0f) return rim.front();
  SkinWeight centre;
  for (size_t k = 0; k < m; ++k) {
    centre.boneIndex[k] = table[k].bone;
    centre.weight[k] = table[k].weight / total;
  }
  return centre;
}

void TakeSide(CutterMesh& result, CutterMeshSide& side) {
  result.Vertices = std::move(side.Vertices);
  result.Triangles = std::move(side.Triangles);
  result.Normals = std::move(side.Normals);
  result.UVs = std::move(side.UVs);
  result.BoneWeights = std::move(side.BoneWeights);
  result.SetIndices(std::move(side.SubIndices));
}

// Reads attribute `src` of an output vertex: a victim vertex for src >= 0, a
// staged (split) vertex ~src otherwise. Random access, so that vector::insert
// sizes the range at once and copies straight into reserved storage.
template <typename T>
class Gather {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = const T&;

  Gather(const int32_t* at, const T* victim, const T* staged) : _at(at), _victim(victim), _staged(staged) {}
  reference operator*() const { return *_at >= 0 ? _victim[*_at] : _staged[~*_at]; }
  Gather& operator++() {
    ++_at;
    return *this;
  }
  Gather operator++(int) {
    Gather old = *this;
    ++_at;
    return old;
  }
  Gather& operator--() {
    --_at;
    return *this;
  }
  Gather& operator+=(difference_type n) {
    _at += n;
    return *this;
  }
  difference_type operator-(const Gather& o) const { return _at - o._at; }
  bool operator==(const Gather& o) const { return _at == o._at; }

 private:
  const int32_t* _at;
  const T* _victim;
  const T* _staged;
};

// 0, 1, 2, ... as a range for vector::insert.
class Counting {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = int32_t;
  using difference_type = std::ptrdiff_t;
  using pointer = const int32_t*;
  using reference = int32_t;

  explicit Counting(int32_t value) : _value(value) {}
  int32_t operator*() const { return _value; }
  Counting& operator++() {
    ++_value;
    return *this;
  }
  Counting operator++(int) {
    Counting old = *this;
    ++_value;
    return old;
  }
  Counting& operator--() {
    --_value;
    return *this;
  }
  Counting& operator+=(difference_type n) {
    _value += static_cast<int32_t>(n);
    return *this;
  }
  difference_type operator-(const Counting& o) const { return difference_type{_value} - o._value; }
  bool operator==(const Counting& o) const { return _value == o._value; }

 private:
  int32_t _value;
};

// One side's share of a block of triangles: where each output vertex comes
// from, and the vertices of split triangles, built by the point form of
// AddTriangle exactly as they would be on the side itself.
struct StagedBlock {
  // Six entries per triangle at most (a split one gives a side two).
  std::vector<int32_t> source;
  size_t count = 0;
  CutterMeshSide split;
  // Exact caps: the block's vertices that welding may move (split ones, and
  // corners on the plane), by their place in the block.
  bool trackStaged = false;
  std::vector<int32_t> revisits;

  StagedBlock(const CutterMesh& victim, size_t triangles) : source(6 * triangles) {
    split.SetTargetMesh(victim);
    split.SubIndices.emplace_back();
    split.Reserve(2 * triangles);
  }

  // `revisit`: the triangle has a corner on the plane, where welding may
  // move it.
  void AddWhole(int p1, int p2, int p3, bool revisit = false) {
    if (revisit)
      for (size_t k = 0; k < 3; ++k) revisits.push_back(static_cast<int32_t>(count + k));
    source[count] = p1;
    source[count + 1] = p2;
    source[count + 2] = p3;
    count += 3;
  }

  // Refers to the vertices of the last `triangles` triangles staged.
  void AddStaged(int triangles) {
    const auto end = static_cast<int32_t>(split.Vertices.size());
    for (int32_t v = end - 3 * triangles; v < end; ++v) {
      if (trackStaged) revisits.push_back(static_cast<int32_t>(count));
      source[count++] = ~v;
    }
  }

  // Appends the block to `side`, submesh `submesh`, in triangle order, and
  // the side's indices of the vertices to revisit to `revisit`.
  void FlushInto(CutterMeshSide& side, int submesh, const CutterMesh& victim, std::vector<int32_t>& revisit) {
    if (count == 0) return;
    const int32_t* b = source.data();
    const int32_t* e = b + count;
    const auto base = static_cast<int32_t>(side.Vertices.size());
    for (int32_t k : revisits) revisit.push_back(base + k);
    revisits.clear();
    side.Vertices.insert(side.Vertices.end(), Gather(b, victim.Vertices.data(), split.Vertices.data()),
                         Gather(e, victim.Vertices.data(), split.Vertices.data()));
    side.Normals.insert(side.Normals.end(), Gather(b, victim.Normals.data(), split.Normals.data()),
                        Gather(e, victim.Normals.data(), split.Normals.data()));
    side.UVs.insert(side.UVs.end(), Gather(b, victim.UVs.data(), split.UVs.data()),
                    Gather(e, victim.UVs.data(), split.UVs.data()));
    if (victim.HasBoneWeight())
      side.BoneWeights.insert(side.BoneWeights.end(), Gather(b, victim.BoneWeights.data(), split.BoneWeights.data()),
                              Gather(e, victim.BoneWeights.data(), split.BoneWeights.data()));
    const Counting first(base), last(base + static_cast<int32_t>(count));
    side.Triangles.insert(side.Triangles.end(), first, last);
    std::vector<int32_t>& sub = side.SubIndices[static_cast<size_t>(submesh)];
    sub.insert(sub.end(), first, last);
    count = 0;
    split.Vertices.clear();
    split.Normals.clear();
    split.UVs.clear();
    split.BoneWeights.clear();
    split.Triangles.clear();
    split.SubIndices[0].clear();
  }
};

// Triangles per block: small enough for a block's staging to stay in cache.
constexpr size_t kBlockTriangles = 1024;

// Triangles and vertices per chunk of the threaded slicer. Fixed, so that the
// chunks, and with them the work each one does, do not depend on the thread
// count.
constexpr size_t kChunkTriangles = 16384;
constexpr size_t kChunkVertices = 65536;
// First touch of new buffers: a task's range, and the page size (a smaller
// one than the hardware's only touches a page more than once).
constexpr size_t kTouchBytes = size_t{1} << 20;
constexpr size_t kPageBytes = 4096;

// Runs work(k) for every k in [0, count) on up to `threads` threads, the
// calling one among them, each taking the next k as it gets free. Rethrows
// the exception of the lowest k that threw, once every thread has joined.
template <typename Work>
void ForEachChunk(size_t count, int threads, const Work& work) {
  std::atomic<size_t> next{0};
  std::vector<std::exception_ptr> errors(count);
  auto run = [&] {
    for (size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) {
      try {
        work(k);
      } catch (...) {
        errors[k] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  const size_t extra = std::min(count, static_cast<size_t>(std::max(threads, 1))) - (count > 0 ? 1 : 0);
  pool.reserve(extra);
  try {
    for (size_t t = 0; t < extra; ++t) pool.emplace_back(run);
  } catch (const std::system_error&) {
    // Fewer threads than asked for still finish the work.
  }
  run();
  for (std::thread& thread : pool) thread.join();
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

// One chunk of a submesh's triangles in the threaded slicer: what the first
// pass found (how many triangles each side gets, the cut points and the split
// triangles, staged in the chunk's own MeshCutData) and where the second pass
// writes them.
struct SliceChunk {
  int submesh = 0;
  size_t begin = 0, end = 0;
  bool bad = false;
  size_t left = 0, right = 0;
  size_t leftRevisits = 0, rightRevisits = 0;
  std::unique_ptr<MeshCut::MeshCutData> staged;
  // Per split triangle, in order: how many triangles it gave the left side
  // (bits 0-1) and the right (bits 2-3).
  std::vector<uint8_t> splits;
  // Offsets into the outputs: triangles per side, cut points, segment flags,
  // revisited vertices per side.
  size_t leftAt = 0, rightAt = 0, pointsAt = 0, flipsAt = 0, leftRevisitAt = 0, rightRevisitAt = 0;
};

// The first entry of each submesh's list, per side, by submesh.
struct SubmeshBases {
  std::vector<size_t> left, right;
};

// The vertex passes of a cut on `threads` threads: each vertex's side (bit 1
// for Exact caps on the plane, as the one-thread path marks it) and the weld
// distance. Returns false when a position is not finite.
bool SidesInParallel(const CutterMesh& mesh, const CutterPlane& blade, CapMode mode, int threads,
                     std::vector<uint8_t>& sides, float& weldDistance) {
  const std::vector<Vec3>& vertices = mesh.Vertices;
  const size_t chunks = (vertices.size() + kChunkVertices - 1) / kChunkVertices;
  struct Bounds {
    Vec3 lo, hi;
    bool finite = true;
  };
  std::vector<Bounds> bounds(chunks);
  ForEachChunk(chunks, threads, [&](size_t k) {
    const size_t begin = k * kChunkVertices, end = std::min(vertices.size(), begin + kChunkVertices);
    Bounds& b = bounds[k];
    b.lo = b.hi = vertices[begin];
    for (size_t i = begin; i < end; ++i) {
      const Vec3 v = vertices[i];
      b.finite = b.finite && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
      b.lo = Vec3(std::min(b.lo.x, v.x), std::min(b.lo.y, v.y), std::min(b.lo.z, v.z));
      b.hi = Vec3(std::max(b.hi.x, v.x), std::max(b.hi.y, v.y), std::max(b.hi.z, v.z));
    }
    blade.GetSides(std::span<const Vec3>(vertices).subspan(begin, end - begin), sides.data() + begin);
  });
  for (const Bounds& b : bounds)
    if (!b.finite) return false;
  weldDistance = 0.0f;
  if (mode != CapMode::Exact || chunks == 0) return true;
  // Folded in chunk order, ties keeping the earlier value, as one pass would.
  Vec3 lo = bounds[0].lo, hi = bounds[0].hi;
  for (const Bounds& b : bounds) {
    lo = Vec3(std::min(lo.x, b.lo.x), std::min(lo.y, b.lo.y), std::min(lo.z, b.lo.z));
    hi = Vec3(std::max(hi.x, b.hi.x), std::max(hi.y, b.hi.y), std::max(hi.z, b.hi.z));
  }
  weldDistance = WeldDistanceFrom(lo, hi);
  const float weld = weldDistance;
  ForEachChunk(chunks, threads, [&](size_t k) {
    const size_t begin = k * kChunkVertices, end = std::min(vertices.size(), begin + kChunkVertices);
    for (size_t v = begin; v < end; ++v)
      if (std::fabs(Height(blade, vertices[v])) <= weld) sides[v] = 2;
  });
  return true;
}

template <typename T>
void CopyInto(const std::vector<T>& from, std::vector<T>& to, size_t at) {
  std::copy(from.begin(), from.end(), to.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

MeshCut::MeshCutData::MeshCutData(const CutterMesh& victimMesh, std::shared_ptr<const CutterPlane> blade)
    : VictimMesh(victimMesh), Blade(std::move(blade)) {
  LeftSide.SetTargetMesh(victimMesh);
  RightSide.SetTargetMesh(victimMesh);
}

int MeshCut::Threads() const {
#ifdef __EMSCRIPTEN__
  // The browser's thread pool is fixed in size and shared; a cut takes none
  // of it.
  return 1;
#else
  if (_threads > 0) return _threads;
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
#endif
}

bool MeshCut::SliceInParallel(MeshCutData& data, const std::vector<uint8_t>& sides, int threads) {
  const CutterMesh& mesh = data.VictimMesh;
  const bool exact = data.Mode == CapMode::Exact;
  const bool hasWeights = mesh.HasBoneWeight();
  size_t limit = std::min({mesh.Vertices.size(), mesh.Normals.size(), mesh.UVs.size()});
  if (hasWeights) limit = std::min(limit, mesh.BoneWeights.size());

  std::vector<SliceChunk> chunks;
  for (int i = 0; i < mesh.SubMeshCount(); ++i) {
    const size_t size = mesh.GetIndices(i).size();
    if (size % 3 != 0) return false;
    for (size_t begin = 0; begin < size; begin += 3 * kChunkTriangles) {
      SliceChunk& c = chunks.emplace_back();
      c.submesh = i;
      c.begin = begin;
      c.end = std::min(size, begin + 3 * kChunkTriangles);
    }
  }

  // The same tests, in the same order, as the one-thread loop; whole
  // triangles are only counted, split ones staged in the chunk.
  auto classify = [&](const int32_t* t, uint8_t& c1, uint8_t& c2, uint8_t& c3, std::array<bool, 3>& s) {
    c1 = sides[static_cast<size_t>(t[0])];
    c2 = sides[static_cast<size_t>(t[1])];
    c3 = sides[static_cast<size_t>(t[2])];
    s = {c1 == 1, c2 == 1, c3 == 1};
  };
  ForEachChunk(chunks.size(), threads, [&](size_t k) {
    SliceChunk& c = chunks[k];
    const int32_t* indices = mesh.GetIndices(c.submesh).data();
    c.staged = std::make_unique<MeshCutData>(mesh, data.Blade);
    MeshCutData& staged = *c.staged;
    staged.Mode = data.Mode;
    staged.WeldDistance = data.WeldDistance;
    staged.LeftSide.SubIndices.emplace_back();
    staged.RightSide.SubIndices.emplace_back();
    for (size_t j = c.begin; j < c.end; j += 3) {
      const int32_t* t = indices + j;
      if (std::max({static_cast<uint32_t>(t[0]), static_cast<uint32_t>(t[1]), static_cast<uint32_t>(t[2])}) >= limit) {
        c.bad = true;
        return;
      }
      uint8_t c1, c2, c3;
      std::array<bool, 3> s;
      classify(t, c1, c2, c3, s);
      if (s[0] == s[1] && s[1] == s[2]) {
        const bool revisit = ((c1 | c2 | c3) & 2) != 0;
        if ((c1 & c2 & c3) == 2 && FacesAgainst(mesh, *data.Blade, t[0], t[1], t[2])) {
          ++c.left;
          c.leftRevisits += 3;
          AddFaceSegments(staged, t[0], t[1], t[2]);
        } else if (s[0]) {
          ++c.left;
          c.leftRevisits += revisit ? 3 : 0;
        } else {
          ++c.right;
          c.rightRevisits += revisit ? 3 : 0;
        }
      } else {
        const auto [toLeft, toRight] = CutFace(s, t[0], t[1], t[2], staged, staged.LeftSide, staged.RightSide);
        c.splits.push_back(static_cast<uint8_t>(toLeft | toRight << 2));
        c.left += static_cast<size_t>(toLeft);
        c.right += static_cast<size_t>(toRight);
        if (exact) {
          c.leftRevisits += 3 * static_cast<size_t>(toLeft);
          c.rightRevisits += 3 * static_cast<size_t>(toRight);
        }
      }
    }
  });
  for (const SliceChunk& c : chunks)
    if (c.bad) return false;

  // Offsets, chunk after chunk, and the outputs sized once.
  SubmeshBases bases{std::vector<size_t>(static_cast<size_t>(mesh.SubMeshCount()) + 1),
                     std::vector<size_t>(static_cast<size_t>(mesh.SubMeshCount()) + 1)};
  size_t left = 0, right = 0, points = 0, flips = 0, leftRevisits = 0, rightRevisits = 0, split = 0;
  for (SliceChunk& c : chunks) {
    c.leftAt = left;
    c.rightAt = right;
    c.pointsAt = points;
    c.flipsAt = flips;
    c.leftRevisitAt = leftRevisits;
    c.rightRevisitAt = rightRevisits;
    left += c.left;
    right += c.right;
    points += c.staged->NewVertices.size();
    flips += c.staged->NewSegmentFlip.size();
    leftRevisits += c.leftRevisits;
    rightRevisits += c.rightRevisits;
    split += c.splits.size();
    bases.left[static_cast<size_t>(c.submesh) + 1] = left;
    bases.right[static_cast<size_t>(c.submesh) + 1] = right;
  }
  for (size_t i = 1; i < bases.left.size(); ++i) {
    bases.left[i] = std::max(bases.left[i], bases.left[i - 1]);
    bases.right[i] = std::max(bases.right[i], bases.right[i - 1]);
  }
  // Room for the cap as the one-thread path reserves it, so that capping
  // appends without moving the buffers. The first write to a new page costs
  // far more than the write itself, so the reserved pages are first touched
  // by all threads, range by range; then each buffer is sized by a thread of
  // its own.
  const size_t capBound = 4 * split;
  std::vector<std::function<void()>> touching, sizing;
  auto size = [&](CutterMeshSide& side, size_t triangles, const std::vector<size_t>& base) {
    auto grow = [&](auto& buffer, size_t entries, size_t room) {
      buffer.reserve(entries + room);
      // Raw storage, no element yet: its bytes may be written as bytes.
      auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
      const size_t used = entries * sizeof(buffer[0]);
      for (size_t at = 0; at < used; at += kTouchBytes)
        touching.emplace_back([bytes, at, end = std::min(used, at + kTouchBytes)] {
          for (size_t b = at; b < end; b += kPageBytes) bytes[b] = 0;
        });
      sizing.emplace_back([&buffer, entries] { buffer.resize(entries); });
    };
    grow(side.Vertices, 3 * triangles, 3 * capBound);
    grow(side.Normals, 3 * triangles, 3 * capBound);
    grow(side.UVs, 3 * triangles, 3 * capBound);
    if (hasWeights) grow(side.BoneWeights, 3 * triangles, 3 * capBound);
    grow(side.Triangles, 3 * triangles, 3 * capBound);
    side.SubIndices.reserve(static_cast<size_t>(mesh.SubMeshCount()) + 1);
    side.SubIndices.resize(static_cast<size_t>(mesh.SubMeshCount()));
    for (size_t i = 0; i + 1 < base.size(); ++i) grow(side.SubIndices[i], 3 * (base[i + 1] - base[i]), 0);
  };
  size(data.LeftSide, left, bases.left);
  size(data.RightSide, right, bases.right);
  ForEachChunk(touching.size(), threads, [&](size_t k) { touching[k](); });
  ForEachChunk(sizing.size(), threads, [&](size_t k) { sizing[k](); });
  data.NewVertices.resize(points);
  if (hasWeights) data.NewBoneWeights.resize(points);
  data.NewSegmentFlip.resize(flips);
  data.LeftSplitVertices.resize(leftRevisits);
  data.RightSplitVertices.resize(rightRevisits);

  // Second pass: each chunk writes its triangles into its own part of the
  // outputs, whole ones straight from the victim, split ones from staging.
  ForEachChunk(chunks.size(), threads, [&](size_t k) {
    SliceChunk& c = chunks[k];
    const int32_t* indices = mesh.GetIndices(c.submesh).data();
    MeshCutData& staged = *c.staged;
    struct Writer {
      CutterMeshSide& side;
      const CutterMeshSide& split;
      std::vector<int32_t>& revisits;
      size_t at;  // next vertex
      size_t revisitAt;
      size_t splitAt = 0;  // next staged vertex
    };
    Writer l{data.LeftSide, staged.LeftSide, data.LeftSplitVertices, 3 * c.leftAt, c.leftRevisitAt};
    Writer r{data.RightSide, staged.RightSide, data.RightSplitVertices, 3 * c.rightAt, c.rightRevisitAt};
    auto whole = [&](Writer& w, const int32_t* t, bool revisit) {
      for (size_t e = 0; e < 3; ++e) {
        const auto v = static_cast<size_t>(t[e]);
        w.side.Vertices[w.at] = mesh.Vertices[v];
        w.side.Normals[w.at] = mesh.Normals[v];
        w.side.UVs[w.at] = mesh.UVs[v];
        if (hasWeights) w.side.BoneWeights[w.at] = mesh.BoneWeights[v];
        if (revisit) w.revisits[w.revisitAt++] = static_cast<int32_t>(w.at);
        ++w.at;
      }
    };
    auto fromSplit = [&](Writer& w, size_t triangles) {
      for (size_t e = 0; e < 3 * triangles; ++e) {
        w.side.Vertices[w.at] = w.split.Vertices[w.splitAt];
        w.side.Normals[w.at] = w.split.Normals[w.splitAt];
        w.side.UVs[w.at] = w.split.UVs[w.splitAt];
        if (hasWeights) w.side.BoneWeights[w.at] = w.split.BoneWeights[w.splitAt];
        if (exact) w.revisits[w.revisitAt++] = static_cast<int32_t>(w.at);
        ++w.at;
        ++w.splitAt;
      }
    };
    size_t nextSplit = 0;
    for (size_t j = c.begin; j < c.end; j += 3) {
      const int32_t* t = indices + j;
      uint8_t c1, c2, c3;
      std::array<bool, 3> s;
      classify(t, c1, c2, c3, s);
      if (s[0] == s[1] && s[1] == s[2]) {
        if ((c1 & c2 & c3) == 2 && FacesAgainst(mesh, *data.Blade, t[0], t[1], t[2]))
          whole(l, t, true);
        else
          whole(s[0] ? l : r, t, ((c1 | c2 | c3) & 2) != 0);
      } else {
        const uint8_t counts = c.splits[nextSplit++];
        fromSplit(l, counts & 3u);
        fromSplit(r, counts >> 2);
      }
    }
    auto number = [&](CutterMeshSide& side, size_t at, size_t triangles, size_t base) {
      const auto first = static_cast<int32_t>(3 * at);
      const auto from = static_cast<std::ptrdiff_t>(3 * at), count = static_cast<std::ptrdiff_t>(3 * triangles);
      std::iota(side.Triangles.begin() + from, side.Triangles.begin() + from + count, first);
      std::vector<int32_t>& sub = side.SubIndices[static_cast<size_t>(c.submesh)];
      const auto subFrom = static_cast<std::ptrdiff_t>(3 * (at - base));
      std::iota(sub.begin() + subFrom, sub.begin() + subFrom + count, first);
    };
    number(data.LeftSide, c.leftAt, c.left, bases.left[static_cast<size_t>(c.submesh)]);
    number(data.RightSide, c.rightAt, c.right, bases.right[static_cast<size_t>(c.submesh)]);
    CopyInto(staged.NewVertices, data.NewVertices, c.pointsAt);
    if (hasWeights) CopyInto(staged.NewBoneWeights, data.NewBoneWeights, c.pointsAt);
    CopyInto(staged.NewSegmentFlip, data.NewSegmentFlip, c.flipsAt);
    c.staged.reset();
  });
  return true;
}

CutResult MeshCut::Cut(const CutterObject& victim, std::shared_ptr<const CutterPlane> blade,
                       CutTimings* timings) const {
  return Cut(victim, std::move(blade), CapMode::Fan, timings, nullptr);
}

CutResult MeshCut::Cut(const CutterObject& victim, std::shared_ptr<const CutterPlane> blade, CapMode mode,
                       CutTimings* timings, CapReport* report) const {
  if (report != nullptr) *report = CapReport{};
  if (!blade) throw std::invalid_argument("MeshCut: no cutting plane");
  const auto start = Clock::now();
  const CutterMesh& mesh = victim.CutterMesh;
  size_t triangles = 0;
  for (int i = 0; i < mesh.SubMeshCount(); ++i) triangles += mesh.GetIndices(i).size() / 3;
  const int threads = triangles >= kParallelTriangles ? Threads() : 1;
  std::vector<uint8_t> sides(mesh.Vertices.size());
  // Exact caps: a vertex within the weld distance of the plane lies on it, and
  // so on the right side, whichever way rounding put it; bit 1 marks it.
  float weldDistance = 0.0f;
  if (threads > 1) {
    if (!SidesInParallel(mesh, *blade, mode, threads, sides, weldDistance)) CheckPositions(mesh);
  } else {
    CheckPositions(mesh);
    blade->GetSides(mesh.Vertices, sides.data());
    weldDistance = mode == CapMode::Exact ? WeldDistanceOf(mesh.Vertices) : 0.0f;
    if (mode == CapMode::Exact)
      for (size_t v = 0; v < mesh.Vertices.size(); ++v)
        if (std::fabs(Height(*blade, mesh.Vertices[v])) <= weldDistance) sides[v] = 2;
  }
  if (threads > 1) {
    MeshCutData data(mesh, blade);
    data.Mode = mode;
    data.WeldDistance = mode == CapMode::Exact ? weldDistance : 0.0f;
    if (SliceInParallel(data, sides, threads)) return Finish(data, start, timings, report);
  }
  const std::vector<TriangleCounts> counts = CountTriangles(mesh, sides);

  TriangleCounts all;
  for (const TriangleCounts& c : counts) {
    all.left += c.left;
    all.right += c.right;
    all.split += c.split;
  }
  MeshCutData data(mesh, std::move(blade));
  data.Mode = mode;
  if (mode == CapMode::Exact) {
    data.WeldDistance = weldDistance;
    data.NewSegmentFlip.reserve(all.split);
  }
  // A split triangle gives each side two triangles and two cut points; the cap
  // adds one triangle per polygon point, which is at most two per cut point
  // short of sections full of NaN. Reserving it all now keeps the large
  // buffers from moving while they fill.
  const size_t capBound = 4 * all.split;
  data.LeftSide.Reserve(all.left + 2 * all.split + capBound);
  data.RightSide.Reserve(all.right + 2 * all.split + capBound);
  data.NewVertices.reserve(2 * all.split);
  if (mesh.HasBoneWeight()) data.NewBoneWeights.reserve(2 * all.split);
  data.LeftSide.SubIndices.reserve(counts.size() + 1);
  data.RightSide.SubIndices.reserve(counts.size() + 1);

  // Whole triangles are gathered straight from the victim's arrays, one
  // attribute at a time per block, instead of pushing fifteen values per
  // triangle; split triangles are staged per block in the same order.
  StagedBlock left(mesh, kBlockTriangles), right(mesh, kBlockTriangles);
  left.trackStaged = right.trackStaged = mode == CapMode::Exact;
  for (int i = 0; i < mesh.SubMeshCount(); ++i) {
    const std::vector<int32_t>& indices = mesh.GetIndices(i);
    const TriangleCounts& c = counts[static_cast<size_t>(i)];
    data.LeftSide.SubIndices.emplace_back();
    data.RightSide.SubIndices.emplace_back();
    data.LeftSide.ReserveSubmesh(i, c.left + 2 * c.split);
    data.RightSide.ReserveSubmesh(i, c.right + 2 * c.split);
    for (size_t block = 0; block < indices.size(); block += 3 * kBlockTriangles) {
      const size_t end = std::min(indices.size(), block + 3 * kBlockTriangles);
      for (size_t j = block; j < end; j += 3) {
        const int p1 = indices[j], p2 = indices[j + 1], p3 = indices[j + 2];
        const uint8_t c1 = sides[static_cast<size_t>(p1)], c2 = sides[static_cast<size_t>(p2)],
                      c3 = sides[static_cast<size_t>(p3)];
        const std::array<bool, 3> s = {c1 == 1, c2 == 1, c3 == 1};
        if (s[0] == s[1] && s[1] == s[2]) {
          if ((c1 & c2 & c3) == 2 && FacesAgainst(mesh, *data.Blade, p1, p2, p3)) {
            // A face on the plane that bounds what lies on the left is the
            // left piece's, and it closes the section there itself: its
            // edges go in as segments that cancel the section's.
            left.AddWhole(p1, p2, p3, true);
            AddFaceSegments(data, p1, p2, p3);
          } else {
            (s[0] ? left : right).AddWhole(p1, p2, p3, ((c1 | c2 | c3) & 2) != 0);
          }
        } else {
          const auto [toLeft, toRight] = CutFace(s, p1, p2, p3, data, left.split, right.split);
          left.AddStaged(toLeft);
          right.AddStaged(toRight);
        }
      }
      left.FlushInto(data.LeftSide, i, mesh, data.LeftSplitVertices);
      right.FlushInto(data.RightSide, i, mesh, data.RightSplitVertices);
    }
  }

  return Finish(data, start, timings, report);
}

CutResult MeshCut::Finish(MeshCutData& data, std::chrono::steady_clock::time_point start, CutTimings* timings,
                          CapReport* report) {
  if (data.LeftSide.Vertices.empty() || data.RightSide.Vertices.empty()) {
    core::Log::Info("No need cutting, because all verticies are in one side.");
    if (timings != nullptr) *timings = {Seconds(start, Clock::now()), 0.0, Seconds(start, Clock::now())};
    return std::nullopt;
  }

  data.LeftSide.SubIndices.emplace_back();
  data.RightSide.SubIndices.emplace_back();
  const auto sliced = Clock::now();
  if (data.Mode == CapMode::Exact)
    CapExact(data, report);
  else
    Capping(data);
  const auto capped = Clock::now();

  CutResult result(std::in_place);
  TakeSide((*result)[0], data.LeftSide);
  TakeSide((*result)[1], data.RightSide);
  core::Log::Info("cutter finish");
  if (timings != nullptr) *timings = {Seconds(start, sliced), Seconds(sliced, capped), Seconds(start, Clock::now())};
  return result;
}

std::pair<int, int> MeshCut::CutFace(const std::array<bool, 3>& sides, int index1, int index2, int index3,
                                     MeshCutData& data, CutterMeshSide& leftSide, CutterMeshSide& rightSide) {
  constexpr int submesh = 0;
  const CutterMesh& victim = data.VictimMesh;
  const bool hasWeights = victim.HasBoneWeight();
  std::array<Vec3, 2> leftPoints{}, leftNormals{}, rightPoints{}, rightNormals{};
  std::array<Vec2, 2> leftUvs{}, rightUvs{};
  std::array<SkinWeight, 2> leftWeights{}, rightWeights{};
  bool leftSet = false, rightSet = false;

  // A side's first corner fills both of its entries, a second one entry 1, so
  // a lone corner serves as both ends of its side.
  const int corners[3] = {index1, index2, index3};
  for (size_t k = 0; k < 3; ++k) {
    const auto p = static_cast<size_t>(corners[k]);
    const bool left = sides[k];
    bool& set = left ? leftSet : rightSet;
    const size_t from = set ? 1 : 0;
    auto& points = left ? leftPoints : rightPoints;
    auto& normals = left ? leftNormals : rightNormals;
    auto& uvs = left ? leftUvs : rightUvs;
    auto& weights = left ? leftWeights : rightWeights;
    for (size_t e = from; e < 2; ++e) {
      points[e] = victim.Vertices[p];
      normals[e] = victim.Normals[p];
      uvs[e] = victim.UVs[p];
      if (hasWeights) weights[e] = victim.BoneWeights[p];
    }
    set = true;
  }

  const CutterPlane& blade = *data.Blade;
  const bool exact = data.Mode == CapMode::Exact;
  // a + (b - a) * 1 can miss b by a rounding step; exact caps need the end
  // itself so that the pieces share its position bit for bit.
  auto mix = [exact](const auto& a, const auto& b, float t) {
    using T = std::decay_t<decltype(a)>;
    if (exact && t == 1.0f) return b;
    return T::Lerp(a, b, t);
  };
  float t1 = CrossingFactor(blade, leftPoints[0], rightPoints[0]);
  if (exact) t1 = SnapFactor(blade, leftPoints[0], rightPoints[0], t1, data.WeldDistance);
  SkinWeight newWeight1{}, newWeight2{};
  if (hasWeights) {
    newWeight1 = exact && t1 == 1.0f ? rightWeights[0] : BlendWeight(leftWeights[0], rightWeights[0], t1);
    data.NewBoneWeights.push_back(newWeight1);
  }
  const Vec3 newVertex1 = mix(leftPoints[0], rightPoints[0], t1);
  data.NewVertices.push_back(newVertex1);

  float t2 = CrossingFactor(blade, leftPoints[1], rightPoints[1]);
  if (exact) t2 = SnapFactor(blade, leftPoints[1], rightPoints[1], t2, data.WeldDistance);
  if (hasWeights) {
    newWeight2 = exact && t2 == 1.0f ? rightWeights[1] : BlendWeight(leftWeights[1], rightWeights[1], t2);
    data.NewBoneWeights.push_back(newWeight2);
  }
  const Vec3 newVertex2 = mix(leftPoints[1], rightPoints[1], t2);
  data.NewVertices.push_back(newVertex2);

  const Vec3 newNormal1 = mix(leftNormals[0], rightNormals[0], t1);
  const Vec3 newNormal2 = mix(leftNormals[1], rightNormals[1], t2);
  const Vec2 newUv1 = mix(leftUvs[0], rightUvs[0], t1);
  const Vec2 newUv2 = mix(leftUvs[1], rightUvs[1], t2);

  if (exact) {
    // The section runs counter-clockwise around the normal when it follows
    // cross(normal, face normal); the face normal comes from the victim's
    // winding (the vertex normals only for a degenerate face).
    const Vec3& a = victim.Vertices[static_cast<size_t>(index1)];
    const Vec3& b = victim.Vertices[static_cast<size_t>(index2)];
    const Vec3& c = victim.Vertices[static_cast<size_t>(index3)];
    const double e1x = double(b.x) - a.x, e1y = double(b.y) - a.y, e1z = double(b.z) - a.z;
    const double e2x = double(c.x) - a.x, e2y = double(c.y) - a.y, e2z = double(c.z) - a.z;
    double fx = e1y * e2z - e1z * e2y, fy = e1z * e2x - e1x * e2z, fz = e1x * e2y - e1y * e2x;
    if (fx == 0.0 && fy == 0.0 && fz == 0.0) {
      const Vec3 f = newNormal1 + newNormal2;
      fx = f.x, fy = f.y, fz = f.z;
    }
    const Vec3 n = blade.Normal();
    const double dx = n.y * fz - n.z * fy, dy = n.z * fx - n.x * fz, dz = n.x * fy - n.y * fx;
    const double along = (double(newVertex2.x) - newVertex1.x) * dx + (double(newVertex2.y) - newVertex1.y) * dy +
                         (double(newVertex2.z) - newVertex1.z) * dz;
    data.NewSegmentFlip.push_back(along < 0.0 ? 1 : 0);
  }

  if (exact) {
    // The pieces keep the victim's winding: a sliver (a cut point a rounding
    // step from a corner) has no reliable normal of its own to be wound by.
    // With the lone corner at `lone` and the other two, in corner order, as
    // points[0] and [1], the triangle (points[0], points[1], lone) runs as
    // the victim's face unless the lone corner is the middle one; so do
    // (points[0], points[1], new 2) and, on the lone side, (lone, new 1,
    // new 2), while (points[0], new 1, new 2) runs against it.
    const size_t lone = sides[0] == sides[1] ? 2 : (sides[0] == sides[2] ? 1 : 0);
    const bool withFace = lone != 1;
    const bool leftLone = sides[lone];
    // Where a cut point lands on a corner (the plane through or next to a
    // vertex) a triangle has two equal corners: it bounds nothing and its
    // other two edges cancel, so it is left out.
    int toLeft = 0, toRight = 0;
    auto add = [](CutterMeshSide& side, const std::array<Vec3, 3>& p, const std::array<Vec3, 3>& nn,
                  const std::array<Vec2, 3>& uv, const std::array<SkinWeight, 3>& w, bool reverse, int& added) {
      if (p[0] == p[1] || p[1] == p[2] || p[0] == p[2]) return;
      side.AddTriangle(p, nn, uv, w, reverse, submesh);
      ++added;
    };
    add(leftSide, {leftPoints[0], newVertex1, newVertex2}, {leftNormals[0], newNormal1, newNormal2},
        {leftUvs[0], newUv1, newUv2}, {leftWeights[0], newWeight1, newWeight2}, leftLone ? !withFace : withFace,
        toLeft);
    add(leftSide, {leftPoints[0], leftPoints[1], newVertex2}, {leftNormals[0], leftNormals[1], newNormal2},
        {leftUvs[0], leftUvs[1], newUv2}, {leftWeights[0], leftWeights[1], newWeight2}, !withFace, toLeft);
    add(rightSide, {rightPoints[0], newVertex1, newVertex2}, {rightNormals[0], newNormal1, newNormal2},
        {rightUvs[0], newUv1, newUv2}, {rightWeights[0], newWeight1, newWeight2}, leftLone ? withFace : !withFace,
        toRight);
    add(rightSide, {rightPoints[0], rightPoints[1], newVertex2}, {rightNormals[0], rightNormals[1], newNormal2},
        {rightUvs[0], rightUvs[1], newUv2}, {rightWeights[0], rightWeights[1], newWeight2}, !withFace, toRight);
    return {toLeft, toRight};
  }

  // The face normal is the interpolated vertex normal, so the new triangles
  // agree with the surface at the cut. On the side with one corner the second
  // triangle has zero area; it is kept so every split adds two per side.
  leftSide.AddTriangle({leftPoints[0], newVertex1, newVertex2}, {leftNormals[0], newNormal1, newNormal2},
                       {leftUvs[0], newUv1, newUv2}, {leftWeights[0], newWeight1, newWeight2}, newNormal1, submesh);
  leftSide.AddTriangle({leftPoints[0], leftPoints[1], newVertex2}, {leftNormals[0], leftNormals[1], newNormal2},
                       {leftUvs[0], leftUvs[1], newUv2}, {leftWeights[0], leftWeights[1], newWeight2}, newNormal2,
                       submesh);
  rightSide.AddTriangle({rightPoints[0], newVertex1, newVertex2}, {rightNormals[0], newNormal1, newNormal2},
                        {rightUvs[0], newUv1, newUv2}, {rightWeights[0], newWeight1, newWeight2}, newNormal1, submesh);
  rightSide.AddTriangle({rightPoints[0], rightPoints[1], newVertex2}, {rightNormals[0], rightNormals[1], newNormal2},
                        {rightUvs[0], rightUvs[1], newUv2}, {rightWeights[0], rightWeights[1], newWeight2}, newNormal2,
                        submesh);
  return {2, 2};
}

void MeshCut::Capping(MeshCutData& data) {
  assert(!data.LeftSide.SubIndices.empty() && !data.RightSide.SubIndices.empty() &&
         "MeshCut: capping needs the cap submesh on both sides");
  const bool hasWeights = data.VictimMesh.HasBoneWeight();
  assert((!hasWeights || data.NewBoneWeights.size() == data.NewVertices.size()) &&
         "MeshCut: cut points and their skin weights differ in number");

  const CapPolygons polygons = TraceCapPolygons(data.NewVertices);
  // One fan triangle per polygon point and side.
  const size_t capTriangles = polygons.points.size();
  data.LeftSide.Reserve(capTriangles);
  data.RightSide.Reserve(capTriangles);
  data.LeftSide.SubIndices.back().reserve(data.LeftSide.SubIndices.back().size() + 3 * capTriangles);
  data.RightSide.SubIndices.back().reserve(data.RightSide.SubIndices.back().size() + 3 * capTriangles);

  for (int p = 0; p < polygons.Count(); ++p) {
    data.CapVertpolygon.clear();
    data.CapBoneWeightpolygon.clear();
    for (int32_t point : polygons.Polygon(p)) {
      data.CapVertpolygon.push_back(data.NewVertices[static_cast<size_t>(point)]);
      if (hasWeights) data.CapBoneWeightpolygon.push_back(data.NewBoneWeights[static_cast<size_t>(point)]);
    }
    FillCap(data);
  }
}

void MeshCut::FillCap(MeshCutData& data) {
  const std::vector<Vec3>& polygon = data.CapVertpolygon;
  const std::vector<SkinWeight>& rim = data.CapBoneWeightpolygon;
  const size_t c = polygon.size();
  if (c == 0) return;
  assert(!data.LeftSide.SubIndices.empty() && !data.RightSide.SubIndices.empty() &&
         "MeshCut: capping needs the cap submesh on both sides");
  const bool hasWeights = data.VictimMesh.HasBoneWeight();
  assert((!hasWeights || rim.size() == c) && "MeshCut: cap polygon and its skin weights differ in number");

  Vec3 centre = Vec3::Zero();
  for (const Vec3& p : polygon) centre += p;
  centre = centre / static_cast<float>(c);
  const SkinWeight centreWeight = hasWeights ? CentreWeight(rim) : SkinWeight{};

  // Projection axes as they come from the normal, not normalised and not
  // always within the plane.
  const Vec3 n = data.Blade->Normal();
  const Vec3 upward(n.y, -n.x, n.z);
  const Vec3 left = Vec3::Cross(n, upward);
  auto uv = [&](Vec3 p) {
    const Vec3 d = p - centre;
    return Vec2(0.5f + Vec3::Dot(d, left), 0.5f + Vec3::Dot(d, upward));
  };
  const Vec2 centreUv(0.5f, 0.5f);
  const int leftCap = static_cast<int>(data.LeftSide.SubIndices.size()) - 1;
  const int rightCap = static_cast<int>(data.RightSide.SubIndices.size()) - 1;
  const SkinWeight none{};

  for (size_t i = 0; i < c; ++i) {
    const size_t j = (i + 1) % c;
    const Vec2 uvI = uv(polygon[i]), uvJ = uv(polygon[j]);
    const SkinWeight& wI = hasWeights ? rim[i] : none;
    const SkinWeight& wJ = hasWeights ? rim[j] : none;
    data.LeftSide.AddTriangle({polygon[i], polygon[j], centre}, {-n, -n, -n}, {uvI, uvJ, centreUv},
                              {wI, wJ, centreWeight}, -n, leftCap);
    data.RightSide.AddTriangle({polygon[i], polygon[j], centre}, {n, n, n}, {uvI, uvJ, centreUv},
                               {wI, wJ, centreWeight}, n, rightCap);
  }
}

}  // namespace MeshCutter
