#include <GL/glu.h>
#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <stdexcept>
#include <unordered_map>

#include "cutting/MeshCut.h"

namespace MeshCutter {
namespace {

using core::SkinWeight;
using core::Vec2;
using core::Vec3;

struct Point2 {
  double u = 0.0, v = 0.0;
};

// Clamped so that far and non-finite coordinates still give valid cells.
int64_t CellOf(double v, double inverse) {
  double c = std::floor(v * inverse);
  if (!(c > -4.0e18)) c = -4.0e18;
  if (c > 4.0e18) c = 4.0e18;
  return static_cast<int64_t>(c);
}

struct CellKey {
  int64_t x, y, z;
  bool operator==(const CellKey&) const = default;
};

struct CellHash {
  size_t operator()(const CellKey& k) const {
    uint64_t h = static_cast<uint64_t>(k.x) * 0x9e3779b97f4a7c15ull;
    h ^= static_cast<uint64_t>(k.y) * 0xc2b2ae3d27d4eb4full + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(k.z) * 0x165667b19e3779f9ull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

bool Finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

double Distance(Vec3 a, Vec3 b) {
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Bits of a position, with -0 taken as +0 so that equal positions hash alike.
struct PositionKey {
  uint32_t x, y, z;
  bool operator==(const PositionKey&) const = default;
};

PositionKey KeyOf(Vec3 p) {
  PositionKey k;
  const float x = p.x + 0.0f, y = p.y + 0.0f, z = p.z + 0.0f;
  std::memcpy(&k.x, &x, sizeof x);
  std::memcpy(&k.y, &y, sizeof y);
  std::memcpy(&k.z, &z, sizeof z);
  return k;
}

struct PositionKeyHash {
  size_t operator()(const PositionKey& k) const {
    uint64_t h = k.x * 0x9e3779b97f4a7c15ull;
    h ^= k.y * 0xc2b2ae3d27d4eb4full + (h << 6) + (h >> 2);
    h ^= k.z * 0x165667b19e3779f9ull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// What welding the cut points gives: the node of every point (-1 for a point
// that is not finite) and, per node, the point that represents it.
struct WeldResult {
  std::vector<int32_t> nodeOf;
  std::vector<int32_t> representatives;
};

// Greedy welding: every copy of a position takes the node its first copy
// found (so one position never ends up at two nodes, whatever was added to
// the grid in between); a new position joins the first earlier node within
// `distance`, else becomes one.
WeldResult Weld(std::span<const Vec3> points, double distance) {
  WeldResult out;
  std::vector<int32_t>& representatives = out.representatives;
  std::vector<int32_t>& rep = out.nodeOf;
  rep.assign(points.size(), -1);
  // Cells of eight weld distances: a point near no cell face looks in its own
  // cell only, and in at most eight otherwise.
  const double cell = std::max(8.0 * distance, 1e-30);
  const double inverse = 1.0 / cell;
  // The representatives of a cell as a chain: the cell holds the last one
  // added, `chained` leads on to the one before (-1 ends it).
  std::unordered_map<CellKey, int32_t, CellHash> grid;
  std::vector<int32_t> chained;
  chained.reserve(points.size() / 2);
  std::unordered_map<PositionKey, int32_t, PositionKeyHash> seen;
  grid.reserve(points.size() / 2);
  seen.reserve(points.size() / 2);
  const double limit = distance * distance;
  for (size_t i = 0; i < points.size(); ++i) {
    const Vec3 p = points[i];
    if (!Finite(p)) continue;
    const auto [known, fresh] = seen.try_emplace(KeyOf(p), -1);
    if (!fresh) {
      rep[i] = known->second;
      continue;
    }
    const int64_t cx = CellOf(p.x, inverse), cy = CellOf(p.y, inverse), cz = CellOf(p.z, inverse);
    const int64_t x0 = CellOf(p.x - distance, inverse), x1 = CellOf(p.x + distance, inverse);
    const int64_t y0 = CellOf(p.y - distance, inverse), y1 = CellOf(p.y + distance, inverse);
    const int64_t z0 = CellOf(p.z - distance, inverse), z1 = CellOf(p.z + distance, inverse);
    int32_t found = -1;
    for (int64_t x = x0; x <= x1 && found < 0; ++x)
      for (int64_t y = y0; y <= y1 && found < 0; ++y)
        for (int64_t z = z0; z <= z1 && found < 0; ++z) {
          const auto it = grid.find({x, y, z});
          if (it == grid.end()) continue;
          for (int32_t r = it->second; r >= 0; r = chained[static_cast<size_t>(r)]) {
            const Vec3 q = points[static_cast<size_t>(representatives[static_cast<size_t>(r)])];
            const double ex = double(p.x) - q.x, ey = double(p.y) - q.y, ez = double(p.z) - q.z;
            if (ex * ex + ey * ey + ez * ez <= limit) found = r;
          }
        }
    if (found < 0) {
      found = static_cast<int32_t>(representatives.size());
      representatives.push_back(static_cast<int32_t>(i));
      int32_t& head = grid.try_emplace({cx, cy, cz}, -1).first->second;
      chained.push_back(head);
      head = found;
    }
    known->second = found;
    rep[i] = found;
  }
  return out;
}

// Drops the triangles with two equal corners (by position) from `side`; they
// bound nothing, and each one's two other edges cancel each other, so the
// surface stays as closed as it was.
// Only the triangles of the vertices in `touched` are looked at.
void DropDegenerate(CutterMeshSide& side, std::span<const int32_t> touched) {
  const size_t triangles = side.Vertices.size() / 3;
  auto degenerate = [&](size_t t) {
    const Vec3 &a = side.Vertices[3 * t], &b = side.Vertices[3 * t + 1], &c = side.Vertices[3 * t + 2];
    return a == b || b == c || a == c;
  };
  if (std::none_of(touched.begin(), touched.end(), [&](int32_t v) { return degenerate(static_cast<size_t>(v) / 3); }))
    return;
  // Few triangles are dropped, so the kept ones move run by run between
  // them, each attribute at once.
  std::vector<size_t> dropped;
  for (size_t t = 0; t < triangles; ++t)
    if (degenerate(t)) dropped.push_back(t);
  const bool weights = !side.BoneWeights.empty();
  auto close = [&](auto& buffer) {
    size_t to = dropped.empty() ? 0 : 3 * dropped[0];
    for (size_t d = 0; d < dropped.size(); ++d) {
      const size_t from = 3 * (dropped[d] + 1), end = d + 1 < dropped.size() ? 3 * dropped[d + 1] : 3 * triangles;
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.begin() + static_cast<std::ptrdiff_t>(end),
                buffer.begin() + static_cast<std::ptrdiff_t>(to));
      to += end - from;
    }
    buffer.resize(3 * (triangles - dropped.size()));
  };
  close(side.Vertices);
  close(side.Normals);
  close(side.UVs);
  if (weights) close(side.BoneWeights);
  const size_t count = 3 * (triangles - dropped.size());
  side.Triangles.resize(count);
  for (size_t i = 0; i < count; ++i) side.Triangles[i] = static_cast<int32_t>(i);
  for (std::vector<int32_t>& sub : side.SubIndices) {
    size_t out = 0;
    // The lists run in triangle order, so the drops before a triangle are
    // found by walking on; a step back walks again from the start.
    auto before = dropped.begin();
    size_t last = 0;
    for (size_t i = 0; i + 2 < sub.size(); i += 3) {
      const auto t = static_cast<size_t>(sub[i]) / 3;
      if (t < last) before = dropped.begin();
      last = t;
      while (before != dropped.end() && *before < t) ++before;
      if (before != dropped.end() && *before == t) continue;
      const auto kept = static_cast<int32_t>(t - static_cast<size_t>(before - dropped.begin()));
      for (int32_t k = 0; k < 3; ++k) sub[out++] = 3 * kept + k;
    }
    sub.resize(out);
  }
}

// The cap is built on the welded positions; every copy of a cut point that
// was welded onto another position moves there on both sides too, so that
// the side triangles and the cap share their edges exactly (a relabelling of
// positions keeps a closed surface closed), and the triangles that the move
// leaves with two equal corners are dropped. Only the sides' vertices from
// split triangles or on the plane can be cut points; nothing to do when
// welding only joined copies of one position.
void MoveWelded(std::span<const Vec3> points, const std::vector<int32_t>& nodeOf, std::span<const Vec3> nodePositions,
                MeshCut::MeshCutData& data) {
  std::unordered_map<PositionKey, Vec3, PositionKeyHash> moved;
  for (size_t i = 0; i < points.size(); ++i) {
    if (nodeOf[i] < 0) continue;
    const Vec3 to = nodePositions[static_cast<size_t>(nodeOf[i])];
    if (!(KeyOf(points[i]) == KeyOf(to))) moved.try_emplace(KeyOf(points[i]), to);
  }
  if (moved.empty()) return;
  for (auto [side, split] :
       {std::pair{&data.LeftSide, &data.LeftSplitVertices}, std::pair{&data.RightSide, &data.RightSplitVertices}}) {
    bool any = false;
    for (int32_t index : *split) {
      Vec3& v = side->Vertices[static_cast<size_t>(index)];
      const auto it = moved.find(KeyOf(v));
      if (it != moved.end()) {
        v = it->second;
        any = true;
      }
    }
    if (any) DropDegenerate(*side, *split);
  }
}

struct Edge {
  int32_t from, to;
};

// Joins directed edges into closed loops. Edges that cannot be part of one
// (the section of a mesh that is not closed) are dropped as open chains, whose
// lengths go to `report`.
std::vector<std::vector<int32_t>> BuildLoops(std::vector<Edge> edges, size_t nodes, std::span<const Vec3> nodePositions,
                                             CapReport& report) {
  // A segment met once in each direction is a zero-width fin (the plane
  // touching the surface along an edge): it bounds nothing.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    const auto ka = std::minmax(a.from, a.to), kb = std::minmax(b.from, b.to);
    return ka != kb ? ka < kb : a.from < b.from;
  });
  std::vector<Edge> kept;
  kept.reserve(edges.size());
  for (size_t i = 0; i < edges.size();) {
    size_t j = i;
    const auto key = std::minmax(edges[i].from, edges[i].to);
    size_t forward = 0, backward = 0;
    while (j < edges.size() && std::minmax(edges[j].from, edges[j].to) == key) {
      (edges[j].from == key.first ? forward : backward)++;
      ++j;
    }
    const size_t cancel = std::min(forward, backward);
    for (size_t f = cancel; f < forward; ++f) kept.push_back({key.first, key.second});
    for (size_t b = cancel; b < backward; ++b) kept.push_back({key.second, key.first});
    i = j;
  }

  // Outgoing edges per node, in a flat table.
  std::vector<int32_t> start(nodes + 1, 0), in(nodes, 0);
  for (const Edge& e : kept) {
    ++start[static_cast<size_t>(e.from) + 1];
    ++in[static_cast<size_t>(e.to)];
  }
  for (size_t n = 0; n < nodes; ++n) start[n + 1] += start[n];
  std::vector<int32_t> targets(kept.size()), fill(start.begin(), start.end() - 1);
  for (const Edge& e : kept) targets[static_cast<size_t>(fill[static_cast<size_t>(e.from)]++)] = e.to;
  std::vector<int32_t> next(start.begin(), start.end() - 1);  // first unused outgoing edge
  auto takeEdge = [&](int32_t node) -> int32_t {
    const auto n = static_cast<size_t>(node);
    if (next[n] >= start[n + 1]) return -1;
    return targets[static_cast<size_t>(next[n]++)];
  };

  // Open chains first: from a node with more edges out than in, a walk can
  // only end at a node with more in than out.
  for (size_t n = 0; n < nodes; ++n) {
    const int32_t out = start[n + 1] - start[n];
    for (int32_t surplus = out - in[n]; surplus > 0; --surplus) {
      double length = 0.0;
      int32_t at = static_cast<int32_t>(n);
      for (int32_t to = takeEdge(at); to >= 0; to = takeEdge(at)) {
        length += Distance(nodePositions[static_cast<size_t>(at)], nodePositions[static_cast<size_t>(to)]);
        at = to;
      }
      report.openChainLengths.push_back(length);
    }
  }

  // What is left is balanced: every walk returns to where it began.
  std::vector<std::vector<int32_t>> loops;
  for (size_t n = 0; n < nodes; ++n) {
    while (next[n] < start[n + 1]) {
      std::vector<int32_t> loop;
      int32_t at = static_cast<int32_t>(n);
      for (;;) {
        const int32_t to = takeEdge(at);
        if (to < 0) break;  // cannot happen on a balanced graph; kept as a guard
        loop.push_back(at);
        at = to;
        if (at == static_cast<int32_t>(n)) break;
      }
      if (loop.size() >= 3) loops.push_back(std::move(loop));
    }
  }
  return loops;
}

bool Inside(Point2 p, const std::vector<Point2>& polygon) {
  bool inside = false;
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const Point2 a = polygon[i], b = polygon[j];
    if ((a.v > p.v) != (b.v > p.v) && p.u < (b.u - a.u) * (p.v - a.v) / (b.v - a.v) + a.u) inside = !inside;
  }
  return inside;
}

double SignedArea(const std::vector<Point2>& polygon) {
  double twice = 0.0;
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
    twice += (polygon[j].u - polygon[i].u) * (polygon[j].v + polygon[i].v);
  return twice / 2;
}

// Plane coordinates (u, v, n), right-handed, around the plane position.
struct PlaneFrame {
  Vec3 origin;
  double ux = 0, uy = 0, uz = 0, vx = 0, vy = 0, vz = 0;

  explicit PlaneFrame(const CutterPlane& blade) : origin(blade.Position()) {
    const Vec3 n = blade.Normal();
    const double nx = n.x, ny = n.y, nz = n.z;
    if (std::fabs(nx) <= std::fabs(ny) && std::fabs(nx) <= std::fabs(nz)) {
      uy = nz, uz = -ny;  // cross(n, x axis)
    } else if (std::fabs(ny) <= std::fabs(nz)) {
      ux = -nz, uz = nx;  // cross(n, y axis)
    } else {
      ux = ny, uy = -nx;  // cross(n, z axis)
    }
    const double ul = std::sqrt(ux * ux + uy * uy + uz * uz);
    if (!(ul > 0)) throw std::invalid_argument("MeshCut: exact capping needs a plane normal");
    ux /= ul, uy /= ul, uz /= ul;
    vx = ny * uz - nz * uy, vy = nz * ux - nx * uz, vz = nx * uy - ny * ux;
  }
  Point2 Project(Vec3 p) const {
    const double dx = double(p.x) - origin.x, dy = double(p.y) - origin.y, dz = double(p.z) - origin.z;
    return {dx * ux + dy * uy + dz * uz, dx * vx + dy * vy + dz * vz};
  }
  Vec3 Unproject(Point2 p) const {
    return Vec3(static_cast<float>(origin.x + p.u * ux + p.v * vx), static_cast<float>(origin.y + p.u * uy + p.v * vy),
                static_cast<float>(origin.z + p.u * uz + p.v * vz));
  }
};

// How the loops nest. A loop wound against the tightest loop around it is a
// hole of that loop's region (unless that one is a hole itself: then it
// bounds an island); any other loop bounds a region of its own. Orientation
// rather than depth decides, so that loops crossing each other (a
// self-intersecting mesh) stay regions of their own.
struct LoopNesting {
  std::vector<uint8_t> hole;
  /// The loop whose region each loop bounds (itself unless it is a hole).
  std::vector<size_t> region;
  /// Centre of each loop's points, where its region's uvs are centred.
  std::vector<Vec3> centre;
  size_t holes = 0;
};

LoopNesting NestLoops(const std::vector<std::vector<int32_t>>& loops, std::span<const Point2> flat,
                      std::span<const Vec3> nodePositions) {
  const size_t count = loops.size();
  std::vector<std::vector<Point2>> shapes(count);
  std::vector<std::array<double, 4>> boxes(count);
  std::vector<double> area(count);
  for (size_t l = 0; l < count; ++l) {
    auto& box = boxes[l];
    box = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int32_t id : loops[l]) {
      const Point2 p = flat[static_cast<size_t>(id)];
      shapes[l].push_back(p);
      box = {std::min(box[0], p.u), std::min(box[1], p.v), std::max(box[2], p.u), std::max(box[3], p.v)};
    }
    area[l] = SignedArea(shapes[l]);
  }
  // The tightest container is the one with the smallest box.
  std::vector<int64_t> parent(count, -1);
  for (size_t l = 0; l < count; ++l) {
    const Point2 a = shapes[l][0], b = shapes[l][1];
    const Point2 probe{(a.u + b.u) / 2, (a.v + b.v) / 2};
    for (size_t k = 0; k < count; ++k) {
      if (k == l) continue;
      const auto& box = boxes[k];
      if (probe.u < box[0] || probe.u > box[2] || probe.v < box[1] || probe.v > box[3]) continue;
      if (!Inside(probe, shapes[k])) continue;
      if (parent[l] >= 0) {
        const auto& p = boxes[static_cast<size_t>(parent[l])];
        if ((box[2] - box[0]) * (box[3] - box[1]) >= (p[2] - p[0]) * (p[3] - p[1])) continue;
      }
      parent[l] = static_cast<int64_t>(k);
    }
  }
  LoopNesting out;
  out.hole.assign(count, 0);
  out.region.resize(count);
  // 0 unknown, 1 working, 2 done: a cycle of containers (crossing loops)
  // ends the walk with a region.
  std::vector<uint8_t> state(count, 0);
  auto classify = [&](size_t start) {
    std::vector<size_t> chain;
    for (size_t l = start; state[l] == 0;) {
      state[l] = 1;
      chain.push_back(l);
      if (parent[l] < 0) break;
      l = static_cast<size_t>(parent[l]);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const size_t l = *it;
      const int64_t p = parent[l];
      out.hole[l] = p >= 0 && state[static_cast<size_t>(p)] == 2 && !out.hole[static_cast<size_t>(p)] &&
                    (area[l] > 0) != (area[static_cast<size_t>(p)] > 0);
      state[l] = 2;
    }
  };
  for (size_t l = 0; l < count; ++l) classify(l);
  out.centre.resize(count);
  for (size_t l = 0; l < count; ++l) {
    out.region[l] = out.hole[l] ? static_cast<size_t>(parent[l]) : l;
    out.holes += out.hole[l];
    double cx = 0, cy = 0, cz = 0;
    for (int32_t id : loops[l]) {
      const Vec3 p = nodePositions[static_cast<size_t>(id)];
      cx += p.x, cy += p.y, cz += p.z;
    }
    const double c = static_cast<double>(loops[l].size());
    out.centre[l] = Vec3(static_cast<float>(cx / c), static_cast<float>(cy / c), static_cast<float>(cz / c));
  }
  return out;
}

// What the tessellator callbacks write to.
struct TessContext {
  std::vector<int32_t> triangles;  // vertex ids, three per triangle
  std::deque<Point2> combined;
  std::vector<int32_t> combinedSource;  // the vertex each combined one takes its data from
  std::vector<int32_t> crossingNodes;   // loop points next to where loops cross
  size_t baseVertices = 0;
  std::span<const std::array<double, 3>> coords;  // of the loop points
  GLenum error = 0;
};

void* IdToData(size_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id + 1)); }
int32_t DataToId(void* data) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(data)) - 1; }

void OnBegin(GLenum, void*) {}
void OnEdgeFlag(GLboolean, void*) {}  // asks for plain triangles
void OnVertex(void* vertex, void* context) {
  static_cast<TessContext*>(context)->triangles.push_back(DataToId(vertex));
}
void OnError(GLenum error, void* context) { static_cast<TessContext*>(context)->error = error; }
void OnCombine(GLdouble coords[3], void* data[4], GLfloat weight[4], void** out, void* context) {
  auto& c = *static_cast<TessContext*>(context);
  // The tessellator merges loop points at one place (where loops touch)
  // through here too: the merged point is that loop point, not a new one.
  for (int k = 0; k < 4; ++k) {
    if (data[k] == nullptr) continue;
    const int32_t id = DataToId(data[k]);
    if (id >= 0 && static_cast<size_t>(id) < c.baseVertices) {
      const auto& at = c.coords[static_cast<size_t>(id)];
      if (at[0] == coords[0] && at[1] == coords[1]) {
        *out = data[k];
        return;
      }
    }
  }
  c.combined.push_back({coords[0], coords[1]});
  int32_t source = -1;
  float best = -1.0f;
  for (int k = 0; k < 4; ++k) {
    if (data[k] == nullptr) continue;
    const int32_t id = DataToId(data[k]);
    if (id >= 0 && static_cast<size_t>(id) < c.baseVertices) c.crossingNodes.push_back(id);
    if (weight[k] > best) {
      best = weight[k];
      source = id;
    }
  }
  // A combined vertex made from combined ones goes back to an original.
  while (source >= static_cast<int32_t>(c.baseVertices))
    source = c.combinedSource[static_cast<size_t>(source) - c.baseVertices];
  c.combinedSource.push_back(source);
  *out = IdToData(c.baseVertices + c.combined.size() - 1);
}

using TessCallback = void (*)();

struct TessDeleter {
  void operator()(GLUtesselator* t) const { gluDeleteTess(t); }
};

// Fills the loops `which` as one polygon by the non-zero winding rule: what
// the loops' orientation encloses, holes left open. Appends to `context`.
void Tessellate(GLUtesselator* tess, const std::vector<std::vector<int32_t>>& loops, std::span<const size_t> which,
                TessContext& context) {
  gluTessBeginPolygon(tess, &context);
  for (size_t l : which) {
    gluTessBeginContour(tess);
    for (int32_t id : loops[l])
      gluTessVertex(tess, const_cast<double*>(context.coords[static_cast<size_t>(id)].data()),
                    IdToData(static_cast<size_t>(id)));
    gluTessEndContour(tess);
  }
  gluTessEndPolygon(tess);
  if (context.error != 0)
    throw std::runtime_error(fmt::format("MeshCut: cap tessellation failed: {}",
                                         reinterpret_cast<const char*>(gluErrorString(context.error))));
}

using Triangle = std::array<int32_t, 3>;

// The triangles of the cap, counter-clockwise around +n, and the vertices
// the tessellator added where loops cross.
struct CapTriangulation {
  std::vector<Triangle> triangles;
  /// Triangles [groupStarts[g], groupStarts[g + 1]) come from one polygon.
  std::vector<size_t> groupStarts;
  std::deque<Point2> combined;
  std::vector<int32_t> combinedSource;
  size_t crossingLoops = 0;
};

double Orient(Point2 a, Point2 b, Point2 c) { return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u); }

// Zero area up to rounding: the sine of the angle at `a` is below 1e-10.
bool Flat(Point2 a, Point2 b, Point2 c) {
  const double e1 = (b.u - a.u) * (b.u - a.u) + (b.v - a.v) * (b.v - a.v);
  const double e2 = (c.u - a.u) * (c.u - a.u) + (c.v - a.v) * (c.v - a.v);
  const double o = Orient(a, b, c);
  return !(o * o > 1e-20 * e1 * e2);
}

// Counter-clockwise and not flat.
bool Proper(Point2 a, Point2 b, Point2 c) { return Orient(a, b, c) > 0 && !Flat(a, b, c) && !Flat(b, c, a); }

// d lies inside the circle through the counter-clockwise a, b, c, beyond
// rounding.
bool InCircle(Point2 a, Point2 b, Point2 c, Point2 d) {
  const double adx = a.u - d.u, ady = a.v - d.v, bdx = b.u - d.u, bdy = b.v - d.v, cdx = c.u - d.u, cdy = c.v - d.v;
  const double ad = adx * adx + ady * ady, bd = bdx * bdx + bdy * bdy, cd = cdx * cdx + cdy * cdy;
  const double det = ad * (bdx * cdy - cdx * bdy) + bd * (cdx * ady - adx * cdy) + cd * (adx * bdy - bdx * ady);
  const double permanent = ad * (std::fabs(bdx * cdy) + std::fabs(cdx * bdy)) +
                           bd * (std::fabs(cdx * ady) + std::fabs(adx * cdy)) +
                           cd * (std::fabs(adx * bdy) + std::fabs(bdx * ady));
  return det > 1e-12 * permanent;
}

uint64_t EdgeKey(int32_t from, int32_t to) { return (uint64_t(uint32_t(from)) << 32) | uint32_t(to); }

// Lawson's flips on the triangles [begin, end): every edge that is not a loop
// edge (`loopEdges`, sorted EdgeKey(min, max)) is flipped while the pair it
// divides is not Delaunay or has a flat triangle, as long as both new
// triangles come out proper. The result uses the same points (every rim
// point stays) and is the constrained Delaunay triangulation of the region,
// without zero-area triangles wherever a flip can remove them. Half-edge
// 3t + k runs from corner k of triangle t to corner k + 1.
void FlipToDelaunay(std::vector<Triangle>& triangles, size_t begin, size_t end, std::span<const Point2> at,
                    std::span<const uint64_t> loopEdges) {
  const size_t count = end - begin;
  if (count < 2) return;
  Triangle* tri = triangles.data() + begin;
  auto from = [&](size_t h) { return tri[h / 3][h % 3]; };
  auto to = [&](size_t h) { return tri[h / 3][(h % 3 + 1) % 3]; };
  // Twins by sorting the half-edges on their undirected edge; an edge met
  // other than once each way has none and is never flipped.
  std::vector<std::pair<uint64_t, uint32_t>> keyed(3 * count);
  for (size_t h = 0; h < 3 * count; ++h) {
    const int32_t a = from(h), b = to(h);
    keyed[h] = {EdgeKey(std::min(a, b), std::max(a, b)), static_cast<uint32_t>(h)};
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<int64_t> twin(3 * count, -1);
  std::vector<uint8_t> fixed(3 * count, 0);
  for (size_t i = 0; i < keyed.size();) {
    size_t j = i;
    while (j < keyed.size() && keyed[j].first == keyed[i].first) ++j;
    const bool onLoop = std::binary_search(loopEdges.begin(), loopEdges.end(), keyed[i].first);
    if (j - i == 2 && from(keyed[i].second) == to(keyed[i + 1].second)) {
      twin[keyed[i].second] = keyed[i + 1].second;
      twin[keyed[i + 1].second] = keyed[i].second;
    }
    for (size_t k = i; k < j; ++k) fixed[keyed[k].second] = onLoop;
    i = j;
  }
  std::vector<uint32_t> pending;
  pending.reserve(3 * count);
  for (size_t h = 0; h < 3 * count; ++h)
    if (twin[h] > static_cast<int64_t>(h)) pending.push_back(static_cast<uint32_t>(h));
  // Each flip lowers the triangulation's lift onto the paraboloid or removes
  // a flat triangle; the budget only guards against rounding.
  size_t budget = 64 * count + 64;
  while (!pending.empty() && budget > 0) {
    const size_t h = pending.back();
    pending.pop_back();
    if (twin[h] < 0 || fixed[h]) continue;
    const auto g = static_cast<size_t>(twin[h]);
    const size_t t1 = h / 3, k1 = h % 3, t2 = g / 3, k2 = g % 3;
    const int32_t u = tri[t1][k1], v = tri[t1][(k1 + 1) % 3], r = tri[t1][(k1 + 2) % 3];
    const int32_t s = tri[t2][(k2 + 2) % 3];
    if (r == s) continue;
    const Point2 pu = at[static_cast<size_t>(u)], pv = at[static_cast<size_t>(v)];
    const Point2 pr = at[static_cast<size_t>(r)], ps = at[static_cast<size_t>(s)];
    if (!Proper(pr, pu, ps) || !Proper(ps, pv, pr)) continue;
    const bool flat = !Proper(pu, pv, pr) || !Proper(pv, pu, ps);
    if (!flat && !InCircle(pu, pv, pr, ps)) continue;
    --budget;
    // Outer half-edges: v->r and r->u of t1, u->s and s->v of t2.
    const size_t vr = 3 * t1 + (k1 + 1) % 3, ru = 3 * t1 + (k1 + 2) % 3;
    const size_t us = 3 * t2 + (k2 + 1) % 3, sv = 3 * t2 + (k2 + 2) % 3;
    const int64_t twins[4] = {twin[ru], twin[us], twin[sv], twin[vr]};
    const uint8_t fixes[4] = {fixed[ru], fixed[us], fixed[sv], fixed[vr]};
    // t1 = (r, u, s), t2 = (s, v, r): half-edges r->u, u->s, s->r and
    // s->v, v->r, r->s.
    tri[t1] = {r, u, s};
    tri[t2] = {s, v, r};
    const size_t now[4] = {3 * t1, 3 * t1 + 1, 3 * t2, 3 * t2 + 1};
    for (size_t k = 0; k < 4; ++k) {
      twin[now[k]] = twins[k];
      if (twins[k] >= 0) twin[static_cast<size_t>(twins[k])] = static_cast<int64_t>(now[k]);
      fixed[now[k]] = fixes[k];
      pending.push_back(static_cast<uint32_t>(now[k]));
    }
    twin[3 * t1 + 2] = static_cast<int64_t>(3 * t2 + 2);
    twin[3 * t2 + 2] = static_cast<int64_t>(3 * t1 + 2);
    fixed[3 * t1 + 2] = fixed[3 * t2 + 2] = 0;
  }
}

// Tessellates the loops region by region, joining regions whose boxes
// overlap into one polygon (nested regions, and regions that might cross).
// Where the loops of such a polygon cross (a self-intersecting mesh) it is
// tessellated again region by region, so that the union is covered and every
// rim edge keeps its one cap triangle (overlaps are covered twice, as the
// pieces' orientation asks). Then flips each polygon's triangles to their
// constrained Delaunay triangulation.
CapTriangulation TriangulateCap(const std::vector<std::vector<int32_t>>& loops, const LoopNesting& nesting,
                                std::span<const Point2> flat) {
  CapTriangulation out;
  out.groupStarts.push_back(0);
  const size_t nodes = flat.size();
  if (loops.empty()) return out;
  std::unique_ptr<GLUtesselator, TessDeleter> tess(gluNewTess());
  if (!tess) throw std::runtime_error("MeshCut: out of memory for the cap tessellator");
  gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
  gluTessNormal(tess.get(), 0.0, 0.0, 1.0);
  gluTessCallback(tess.get(), GLU_TESS_BEGIN_DATA, reinterpret_cast<TessCallback>(&OnBegin));
  gluTessCallback(tess.get(), GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<TessCallback>(&OnEdgeFlag));
  gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, reinterpret_cast<TessCallback>(&OnVertex));
  gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, reinterpret_cast<TessCallback>(&OnCombine));
  gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, reinterpret_cast<TessCallback>(&OnError));
  // The tessellator keeps pointers to the coordinates until the polygon ends.
  std::vector<std::array<double, 3>> coords(nodes);
  for (size_t r = 0; r < nodes; ++r) coords[r] = {flat[r].u, flat[r].v, 0.0};

  // Regions (an outer loop and its holes), and their boxes.
  std::vector<std::vector<size_t>> regions(loops.size());
  for (size_t l = 0; l < loops.size(); ++l) regions[nesting.region[l]].push_back(l);
  std::vector<size_t> outer;
  for (size_t l = 0; l < loops.size(); ++l)
    if (!regions[l].empty()) outer.push_back(l);
  std::vector<std::array<double, 4>> box(loops.size());
  for (size_t l : outer) {
    box[l] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int32_t id : loops[l]) {
      const Point2 p = flat[static_cast<size_t>(id)];
      box[l] = {std::min(box[l][0], p.u), std::min(box[l][1], p.v), std::max(box[l][2], p.u), std::max(box[l][3], p.v)};
    }
  }
  // Join overlapping boxes (a sweep along u), union-find by region.
  std::vector<size_t> root(loops.size());
  for (size_t l = 0; l < loops.size(); ++l) root[l] = l;
  auto find = [&](size_t l) {
    while (root[l] != l) l = root[l] = root[root[l]];
    return l;
  };
  std::vector<size_t> byStart = outer;
  std::sort(byStart.begin(), byStart.end(), [&](size_t a, size_t b) { return box[a][0] < box[b][0]; });
  for (size_t i = 0; i < byStart.size(); ++i)
    for (size_t j = i + 1; j < byStart.size() && box[byStart[j]][0] <= box[byStart[i]][2]; ++j) {
      const auto &a = box[byStart[i]], &b = box[byStart[j]];
      if (a[1] <= b[3] && b[1] <= a[3]) root[find(byStart[i])] = find(byStart[j]);
    }
  std::vector<std::vector<size_t>> groups(loops.size());
  for (size_t l : outer) groups[find(l)].push_back(l);

  TessContext context;
  context.baseVertices = nodes;
  context.coords = coords;
  std::vector<size_t> starts = {0};
  std::vector<uint8_t> crossing(loops.size(), 0);
  std::vector<int64_t> loopOf;
  std::vector<size_t> polygon;
  for (const std::vector<size_t>& group : groups) {
    if (group.empty()) continue;
    polygon.clear();
    for (size_t region : group) polygon.insert(polygon.end(), regions[region].begin(), regions[region].end());
    const size_t crossingsBefore = context.crossingNodes.size();
    const size_t trianglesBefore = context.triangles.size();
    Tessellate(tess.get(), loops, polygon, context);
    if (context.crossingNodes.size() > crossingsBefore) {
      if (loopOf.empty()) {
        loopOf.assign(nodes, -1);
        for (size_t l = 0; l < loops.size(); ++l)
          for (int32_t id : loops[l]) loopOf[static_cast<size_t>(id)] = static_cast<int64_t>(l);
      }
      for (size_t c = crossingsBefore; c < context.crossingNodes.size(); ++c) {
        const int64_t l = loopOf[static_cast<size_t>(context.crossingNodes[c])];
        if (l >= 0) crossing[static_cast<size_t>(l)] = 1;
      }
      if (group.size() > 1) {
        context.triangles.resize(trianglesBefore);
        for (size_t region : group) {
          Tessellate(tess.get(), loops, regions[region], context);
          starts.push_back(context.triangles.size() / 3);
        }
        continue;
      }
    }
    starts.push_back(context.triangles.size() / 3);
  }
  out.crossingLoops = static_cast<size_t>(std::count(crossing.begin(), crossing.end(), 1));

  std::vector<Point2> at(flat.begin(), flat.end());
  at.insert(at.end(), context.combined.begin(), context.combined.end());
  out.triangles.reserve(context.triangles.size() / 3);
  for (size_t t = 0; t + 2 < context.triangles.size(); t += 3) {
    Triangle c = {context.triangles[t], context.triangles[t + 1], context.triangles[t + 2]};
    for (int32_t v : c)
      // The tessellator's answer, not ours: a failed cut, not a broken invariant.
      if (v < 0 || static_cast<size_t>(v) >= at.size())
        throw std::runtime_error("MeshCut: the tessellator gave a cap vertex out of range");
    if (Orient(at[static_cast<size_t>(c[0])], at[static_cast<size_t>(c[1])], at[static_cast<size_t>(c[2])]) < 0)
      std::swap(c[1], c[2]);
    out.triangles.push_back(c);
  }
  std::vector<uint64_t> loopEdges;
  for (const std::vector<int32_t>& loop : loops)
    for (size_t k = 0; k < loop.size(); ++k) {
      const int32_t a = loop[k], b = loop[(k + 1) % loop.size()];
      loopEdges.push_back(EdgeKey(std::min(a, b), std::max(a, b)));
    }
  std::sort(loopEdges.begin(), loopEdges.end());
  for (size_t g = 0; g + 1 < starts.size(); ++g) FlipToDelaunay(out.triangles, starts[g], starts[g + 1], at, loopEdges);
  out.groupStarts = std::move(starts);
  out.combined = std::move(context.combined);
  out.combinedSource = std::move(context.combinedSource);
  return out;
}

// Appends the cap triangles to both sides: facing +n on the right piece and
// -n on the left. Cap uvs are the fan's projection (axes straight from the
// normal) centred on the outer loop of each region; skin weights are those of
// the cut points (a vertex added where loops cross takes its nearest one's).
void EmitCap(MeshCut::MeshCutData& data, std::span<const int32_t> representatives, std::span<const Vec3> nodePositions,
             const std::vector<std::vector<int32_t>>& loops, const LoopNesting& nesting, const CapTriangulation& cap,
             const PlaneFrame& frame) {
  const bool hasWeights = data.VictimMesh.HasBoneWeight();
  const size_t nodes = nodePositions.size();
  const size_t total = nodes + cap.combined.size();
  std::vector<Vec3> position(total);
  std::vector<int32_t> dataOf(total);  // the node whose weight and uv centre a vertex uses
  for (size_t r = 0; r < nodes; ++r) {
    position[r] = nodePositions[r];
    dataOf[r] = static_cast<int32_t>(r);
  }
  for (size_t c = 0; c < cap.combined.size(); ++c) {
    position[nodes + c] = frame.Unproject(cap.combined[c]);
    dataOf[nodes + c] = cap.combinedSource[c];
  }
  std::vector<int64_t> owner(nodes, -1);  // the loop whose region a node's uv is centred on
  for (size_t l = 0; l < loops.size(); ++l)
    for (int32_t id : loops[l])
      if (owner[static_cast<size_t>(id)] < 0) owner[static_cast<size_t>(id)] = static_cast<int64_t>(nesting.region[l]);

  const Vec3 n = data.Blade->Normal();
  const Vec3 upward(n.y, -n.x, n.z);
  const Vec3 left = Vec3::Cross(n, upward);
  auto uvOf = [&](size_t v) {
    const int32_t source = dataOf[v];
    const int64_t region = source >= 0 ? owner[static_cast<size_t>(source)] : -1;
    const Vec3 centre = region >= 0 ? nesting.centre[static_cast<size_t>(region)] : position[v];
    const Vec3 d = position[v] - centre;
    return Vec2(0.5f + Vec3::Dot(d, left), 0.5f + Vec3::Dot(d, upward));
  };
  auto weightOf = [&](size_t v) {
    const int32_t source = dataOf[v];
    if (!hasWeights || source < 0) return SkinWeight{};
    return data.NewBoneWeights[static_cast<size_t>(representatives[static_cast<size_t>(source)])];
  };

  CutterMeshSide& leftSide = data.LeftSide;
  CutterMeshSide& rightSide = data.RightSide;
  const size_t triangles = cap.triangles.size();
  leftSide.Reserve(triangles);
  rightSide.Reserve(triangles);
  std::vector<int32_t>& leftCap = leftSide.SubIndices.back();
  std::vector<int32_t>& rightCap = rightSide.SubIndices.back();
  leftCap.reserve(leftCap.size() + 3 * triangles);
  rightCap.reserve(rightCap.size() + 3 * triangles);
  auto append = [&](CutterMeshSide& side, std::vector<int32_t>& sub, const std::array<size_t, 3>& corners,
                    Vec3 normal) {
    for (size_t v : corners) {
      const auto index = static_cast<int32_t>(side.Vertices.size());
      side.Vertices.push_back(position[v]);
      side.Normals.push_back(normal);
      side.UVs.push_back(uvOf(v));
      if (hasWeights) side.BoneWeights.push_back(weightOf(v));
      side.Triangles.push_back(index);
      sub.push_back(index);
    }
  };
  for (const Triangle& t : cap.triangles) {
    const std::array<size_t, 3> c = {static_cast<size_t>(t[0]), static_cast<size_t>(t[1]), static_cast<size_t>(t[2])};
    append(rightSide, rightCap, c, n);
    append(leftSide, leftCap, {c[0], c[2], c[1]}, -n);
  }
}

}  // namespace

void MeshCut::CapExact(MeshCutData& data, CapReport* reportOut) {
  assert(!data.LeftSide.SubIndices.empty() && !data.RightSide.SubIndices.empty() &&
         "MeshCut: capping needs the cap submesh on both sides");
  const std::vector<Vec3>& points = data.NewVertices;
  assert((!data.VictimMesh.HasBoneWeight() || data.NewBoneWeights.size() == points.size()) &&
         "MeshCut: cut points and their skin weights differ in number");
  assert(data.NewSegmentFlip.size() == points.size() / 2 &&
         "MeshCut: exact capping needs the orientation of every segment");
  CapReport report;

  // Weld the cut points into nodes and move the sides' copies along.
  const WeldResult weld = Weld(points, data.WeldDistance);
  const size_t nodes = weld.representatives.size();
  std::vector<Vec3> nodePositions(nodes);
  for (size_t r = 0; r < nodes; ++r) nodePositions[r] = points[static_cast<size_t>(weld.representatives[r])];
  MoveWelded(points, weld.nodeOf, nodePositions, data);

  // Join the oriented segments into loops.
  std::vector<Edge> edges;
  edges.reserve(points.size() / 2);
  for (size_t m = 0; m + 1 < points.size(); m += 2) {
    int32_t a = weld.nodeOf[m], b = weld.nodeOf[m + 1];
    if (a < 0 || b < 0 || a == b) continue;
    if (data.NewSegmentFlip[m / 2] != 0) std::swap(a, b);
    edges.push_back({a, b});
  }
  const std::vector<std::vector<int32_t>> loops = BuildLoops(std::move(edges), nodes, nodePositions, report);

  // Nest and triangulate them in the plane.
  const PlaneFrame frame(*data.Blade);
  std::vector<Point2> flat(nodes);
  for (size_t r = 0; r < nodes; ++r) flat[r] = frame.Project(nodePositions[r]);
  const LoopNesting nesting = NestLoops(loops, flat, nodePositions);
  report.loops = loops.size();
  report.holes = nesting.holes;
  const CapTriangulation cap = TriangulateCap(loops, nesting, flat);
  report.crossingLoops = cap.crossingLoops;

  EmitCap(data, weld.representatives, nodePositions, loops, nesting, cap, frame);
  if (reportOut != nullptr) *reportOut = std::move(report);
}

}  // namespace MeshCutter
