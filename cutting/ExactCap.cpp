#include <GL/glu.h>
#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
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

// Greedy welding: every copy of a position takes the representative its first
// copy found (so one position never ends up at two nodes, whatever was added
// to the grid in between); a new position joins the first earlier
// representative within `distance`, else becomes one. Returns the
// representative of every point (-1 for a point that is not finite).
std::vector<int32_t> Weld(std::span<const Vec3> points, double distance, std::vector<int32_t>& representatives) {
  std::vector<int32_t> rep(points.size(), -1);
  const double cell = std::max(distance, 1e-30);
  const double inverse = 1.0 / cell;
  // The representatives of a cell as a chain: the cell holds the last one
  // added, `chained` leads on to the one before (-1 ends it).
  std::unordered_map<CellKey, int32_t, CellHash> grid;
  std::vector<int32_t> chained;
  chained.reserve(points.size());
  std::unordered_map<PositionKey, int32_t, PositionKeyHash> seen;
  grid.reserve(points.size());
  seen.reserve(points.size());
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
    int32_t found = -1;
    for (int64_t dx = -1; dx <= 1 && found < 0; ++dx)
      for (int64_t dy = -1; dy <= 1 && found < 0; ++dy)
        for (int64_t dz = -1; dz <= 1 && found < 0; ++dz) {
          const auto it = grid.find({cx + dx, cy + dy, cz + dz});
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
  return rep;
}

// The cap is built on the welded positions; every copy of a cut point that
// was welded onto another position moves there on both sides too, so that
// the side triangles and the cap share their edges exactly (a relabelling of
// positions keeps a closed surface closed). Nothing to do, and no pass over
// the sides, when welding only joined copies of one position.
void MoveWelded(std::span<const Vec3> points, const std::vector<int32_t>& rep, std::span<const Vec3> nodePositions,
                CutterMeshSide& left, CutterMeshSide& right) {
  std::unordered_map<PositionKey, Vec3, PositionKeyHash> moved;
  for (size_t i = 0; i < points.size(); ++i) {
    if (rep[i] < 0) continue;
    const Vec3 to = nodePositions[static_cast<size_t>(rep[i])];
    if (!(KeyOf(points[i]) == KeyOf(to))) moved.try_emplace(KeyOf(points[i]), to);
  }
  if (moved.empty()) return;
  for (CutterMeshSide* side : {&left, &right})
    for (Vec3& v : side->Vertices) {
      const auto it = moved.find(KeyOf(v));
      if (it != moved.end()) v = it->second;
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

// What the tessellator callbacks write to.
struct TessContext {
  std::vector<int32_t> triangles;  // vertex ids, three per triangle
  std::deque<std::array<double, 3>> combined;
  std::vector<int32_t> combinedSource;  // the vertex each combined one takes its data from
  size_t baseVertices = 0;
  const std::vector<std::array<double, 3>>* coords = nullptr;  // of the loop points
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
      const auto& at = (*c.coords)[static_cast<size_t>(id)];
      if (at[0] == coords[0] && at[1] == coords[1]) {
        *out = data[k];
        return;
      }
    }
  }
  c.combined.push_back({coords[0], coords[1], coords[2]});
  int32_t source = -1;
  float best = -1.0f;
  for (int k = 0; k < 4; ++k)
    if (data[k] != nullptr && weight[k] > best) {
      best = weight[k];
      source = DataToId(data[k]);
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

}  // namespace

void MeshCut::CapExact(MeshCutData& data, CapReport* reportOut) {
  assert(!data.LeftSide.SubIndices.empty() && !data.RightSide.SubIndices.empty() &&
         "MeshCut: capping needs the cap submesh on both sides");
  const bool hasWeights = data.VictimMesh.HasBoneWeight();
  const std::vector<Vec3>& points = data.NewVertices;
  assert((!hasWeights || data.NewBoneWeights.size() == points.size()) &&
         "MeshCut: cut points and their skin weights differ in number");
  assert(data.NewSegmentFlip.size() == points.size() / 2 &&
         "MeshCut: exact capping needs the orientation of every segment");
  CapReport report;

  std::vector<int32_t> representatives;
  const std::vector<int32_t> rep = Weld(points, data.WeldDistance, representatives);
  const size_t nodes = representatives.size();
  std::vector<Vec3> nodePositions(nodes);
  for (size_t r = 0; r < nodes; ++r) nodePositions[r] = points[static_cast<size_t>(representatives[r])];
  MoveWelded(points, rep, nodePositions, data.LeftSide, data.RightSide);

  std::vector<Edge> edges;
  edges.reserve(points.size() / 2);
  for (size_t m = 0; m + 1 < points.size(); m += 2) {
    int32_t a = rep[m], b = rep[m + 1];
    if (a < 0 || b < 0 || a == b) continue;
    if (data.NewSegmentFlip[m / 2] != 0) std::swap(a, b);
    edges.push_back({a, b});
  }
  std::vector<std::vector<int32_t>> loops = BuildLoops(std::move(edges), nodes, nodePositions, report);

  // Plane coordinates: (u, v, n) right-handed, around the plane position.
  const Vec3 n = data.Blade->Normal();
  const Vec3 o = data.Blade->Position();
  const double nx = n.x, ny = n.y, nz = n.z;
  double ux = 0, uy = 0, uz = 0;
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
  const double vx = ny * uz - nz * uy, vy = nz * ux - nx * uz, vz = nx * uy - ny * ux;
  auto project = [&](Vec3 p) {
    const double dx = double(p.x) - o.x, dy = double(p.y) - o.y, dz = double(p.z) - o.z;
    return Point2{dx * ux + dy * uy + dz * uz, dx * vx + dy * vy + dz * vz};
  };
  std::vector<Point2> flat(nodes);
  for (size_t r = 0; r < nodes; ++r) flat[r] = project(nodePositions[r]);

  // Nesting by containment: a loop inside an odd number of others is a hole.
  // Each loop's texture projection is centred on the outer loop of its region.
  const size_t count = loops.size();
  std::vector<std::vector<Point2>> shapes(count);
  std::vector<std::array<double, 4>> boxes(count);
  for (size_t l = 0; l < count; ++l) {
    auto& box = boxes[l];
    box = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int32_t id : loops[l]) {
      const Point2 p = flat[static_cast<size_t>(id)];
      shapes[l].push_back(p);
      box = {std::min(box[0], p.u), std::min(box[1], p.v), std::max(box[2], p.u), std::max(box[3], p.v)};
    }
  }
  std::vector<size_t> depth(count, 0);
  std::vector<int64_t> parent(count, -1);
  for (size_t l = 0; l < count; ++l) {
    const Point2 a = shapes[l][0], b = shapes[l][1];
    const Point2 probe{(a.u + b.u) / 2, (a.v + b.v) / 2};
    for (size_t k = 0; k < count; ++k) {
      if (k == l) continue;
      const auto& box = boxes[k];
      if (probe.u < box[0] || probe.u > box[2] || probe.v < box[1] || probe.v > box[3]) continue;
      if (!Inside(probe, shapes[k])) continue;
      ++depth[l];
      // The tightest container is the one with the smallest box.
      if (parent[l] < 0) {
        parent[l] = static_cast<int64_t>(k);
      } else {
        const auto& p = boxes[static_cast<size_t>(parent[l])];
        if ((box[2] - box[0]) * (box[3] - box[1]) < (p[2] - p[0]) * (p[3] - p[1])) parent[l] = static_cast<int64_t>(k);
      }
    }
  }
  std::vector<Vec3> loopCentre(count);
  for (size_t l = 0; l < count; ++l) {
    double cx = 0, cy = 0, cz = 0;
    for (int32_t id : loops[l]) {
      const Vec3 p = nodePositions[static_cast<size_t>(id)];
      cx += p.x, cy += p.y, cz += p.z;
    }
    const double c = static_cast<double>(loops[l].size());
    loopCentre[l] = Vec3(static_cast<float>(cx / c), static_cast<float>(cy / c), static_cast<float>(cz / c));
  }
  std::vector<int64_t> owner(nodes, -1);  // the loop whose region a node's uv is centred on
  for (size_t l = 0; l < count; ++l) {
    const bool hole = depth[l] % 2 == 1;
    if (hole) ++report.holes;
    const int64_t region = hole && parent[l] >= 0 ? parent[l] : static_cast<int64_t>(l);
    for (int32_t id : loops[l])
      if (owner[static_cast<size_t>(id)] < 0) owner[static_cast<size_t>(id)] = region;
  }
  report.loops = count;

  TessContext context;
  context.baseVertices = nodes;
  if (count > 0) {
    std::unique_ptr<GLUtesselator, TessDeleter> tess(gluNewTess());
    if (!tess) throw std::runtime_error("MeshCut: out of memory for the cap tessellator");
    gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessNormal(tess.get(), 0.0, 0.0, 1.0);
    gluTessCallback(tess.get(), GLU_TESS_BEGIN_DATA, reinterpret_cast<TessCallback>(&OnBegin));
    gluTessCallback(tess.get(), GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<TessCallback>(&OnEdgeFlag));
    gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, reinterpret_cast<TessCallback>(&OnVertex));
    gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, reinterpret_cast<TessCallback>(&OnCombine));
    gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, reinterpret_cast<TessCallback>(&OnError));
    // The tessellator keeps pointers to the coordinates until the polygon ends.
    std::vector<std::array<double, 3>> coords(nodes);
    for (size_t r = 0; r < nodes; ++r) coords[r] = {flat[r].u, flat[r].v, 0.0};
    context.coords = &coords;
    gluTessBeginPolygon(tess.get(), &context);
    for (const std::vector<int32_t>& loop : loops) {
      gluTessBeginContour(tess.get());
      for (int32_t id : loop)
        gluTessVertex(tess.get(), coords[static_cast<size_t>(id)].data(), IdToData(static_cast<size_t>(id)));
      gluTessEndContour(tess.get());
    }
    gluTessEndPolygon(tess.get());
    if (context.error != 0)
      throw std::runtime_error(fmt::format("MeshCut: cap tessellation failed: {}",
                                           reinterpret_cast<const char*>(gluErrorString(context.error))));
  }

  // Cap vertex data: loop points as welded, combined points where loops cross.
  const size_t total = nodes + context.combined.size();
  std::vector<Vec3> position(total);
  std::vector<Point2> plane(total);
  std::vector<int32_t> dataOf(total);  // the node whose weight and uv centre a vertex uses
  for (size_t r = 0; r < nodes; ++r) {
    position[r] = nodePositions[r];
    plane[r] = flat[r];
    dataOf[r] = static_cast<int32_t>(r);
  }
  for (size_t c = 0; c < context.combined.size(); ++c) {
    const auto& q = context.combined[c];
    const double pu = q[0], pv = q[1];
    position[nodes + c] = Vec3(static_cast<float>(o.x + pu * ux + pv * vx), static_cast<float>(o.y + pu * uy + pv * vy),
                               static_cast<float>(o.z + pu * uz + pv * vz));
    plane[nodes + c] = {pu, pv};
    dataOf[nodes + c] = context.combinedSource[c];
  }

  // Texture projection as the fan's: axes straight from the normal.
  const Vec3 upward(n.y, -n.x, n.z);
  const Vec3 left = Vec3::Cross(n, upward);
  auto uvOf = [&](size_t v) {
    const int32_t source = dataOf[v];
    const int64_t region = source >= 0 ? owner[static_cast<size_t>(source)] : -1;
    const Vec3 centre = region >= 0 ? loopCentre[static_cast<size_t>(region)] : position[v];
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
  const size_t triangles = context.triangles.size() / 3;
  leftSide.Reserve(triangles);
  rightSide.Reserve(triangles);
  std::vector<int32_t>& leftCap = leftSide.SubIndices.back();
  std::vector<int32_t>& rightCap = rightSide.SubIndices.back();
  leftCap.reserve(leftCap.size() + 3 * triangles);
  rightCap.reserve(rightCap.size() + 3 * triangles);
  auto append = [&](CutterMeshSide& side, std::vector<int32_t>& cap, const std::array<size_t, 3>& corners,
                    Vec3 normal) {
    for (size_t v : corners) {
      const auto index = static_cast<int32_t>(side.Vertices.size());
      side.Vertices.push_back(position[v]);
      side.Normals.push_back(normal);
      side.UVs.push_back(uvOf(v));
      if (hasWeights) side.BoneWeights.push_back(weightOf(v));
      side.Triangles.push_back(index);
      cap.push_back(index);
    }
  };
  for (size_t t = 0; t < triangles; ++t) {
    std::array<size_t, 3> c = {static_cast<size_t>(context.triangles[3 * t]),
                               static_cast<size_t>(context.triangles[3 * t + 1]),
                               static_cast<size_t>(context.triangles[3 * t + 2])};
    if (c[0] >= total || c[1] >= total ||
        c[2] >= total)  // The tessellator's answer, not ours: a failed cut, not a broken invariant.
      throw std::runtime_error("MeshCut: the tessellator gave a cap vertex out of range");
    const Point2 a = plane[c[0]], b = plane[c[1]], d = plane[c[2]];
    // Counter-clockwise around +n faces the right piece's outside.
    if ((b.u - a.u) * (d.v - a.v) - (b.v - a.v) * (d.u - a.u) < 0) std::swap(c[1], c[2]);
    append(rightSide, rightCap, c, n);
    append(leftSide, leftCap, {c[0], c[2], c[1]}, -n);
  }
  if (reportOut != nullptr) *reportOut = std::move(report);
}

}  // namespace MeshCutter
