#include "platform/shatter/CellClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/shatter/PolygonFill.h"

namespace shatter {

using core::Vec3;

namespace {

// The cells are cut in double; float positions come back only at the end.
struct D3 {
  double x = 0.0, y = 0.0, z = 0.0;
};
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
D3 Unit(D3 a) {
  const double length = std::sqrt(Dot(a, a));
  return length > 0.0 ? a * (1.0 / length) : D3{};
}
D3 ToD3(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 ToVec3(D3 v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }

// Two unit vectors that, with `n`, make a right-handed frame: (u, v, n).
void PlaneBasis(D3 n, D3& u, D3& v) {
  const D3 axis = std::abs(n.x) <= std::abs(n.y) && std::abs(n.x) <= std::abs(n.z) ? D3{1, 0, 0}
                  : std::abs(n.y) <= std::abs(n.z)                                 ? D3{0, 1, 0}
                                                                                   : D3{0, 0, 1};
  u = Unit(Cross(axis, n));
  v = Cross(n, u);
}

struct Edge {
  int32_t a, b;
};

// A planar face of a piece as a set of directed boundary edges, the face on
// their left: one loop for a clipped triangle, any number (holes included)
// for a cap. `source` >= 0 is the input triangle the face lies in; a cap of
// the cell's plane k has source -1 - k.
struct Face {
  int32_t source;
  uint32_t first, count;
};

struct Piece {
  std::vector<Face> faces;
  std::vector<Edge> edges;
  void Clear() {
    faces.clear();
    edges.clear();
  }
  void Add(int32_t source, std::span<const Edge> list) {
    faces.push_back({source, static_cast<uint32_t>(edges.size()), static_cast<uint32_t>(list.size())});
    edges.insert(edges.end(), list.begin(), list.end());
  }
};

// The input as every cell cuts it: corners welded by exact position, so that
// triangles meeting at a uv seam share their edges; triangles with a repeated
// corner dropped (they enclose nothing, and their edges cancel).
struct SolidData {
  const core::MeshData* mesh = nullptr;
  std::vector<Vec3> vertexNormals;  // parallel to the input's vertices
  std::vector<D3> points;           // welded positions
  std::vector<int32_t> corners;     // three input vertices per kept triangle
  std::vector<int32_t> cornerPoints;
  std::vector<int32_t> submesh;  // per kept triangle
  std::vector<D3> normals;       // per kept triangle, unit (zero when it has no area)
  Piece whole;
  double tolerance = 0.0;
};

SolidData BuildSolid(const core::MeshData& mesh, double tolerance) {
  SolidData solid;
  solid.mesh = &mesh;
  solid.tolerance = tolerance;
  if (mesh.normals.size() == mesh.vertices.size()) {
    solid.vertexNormals = mesh.normals;
  } else {
    core::MeshData copy = mesh;
    copy.RecalculateNormals();
    solid.vertexNormals = copy.normals;
  }
  std::unordered_map<uint64_t, std::vector<int32_t>> buckets;
  std::vector<int32_t> pointOf(mesh.vertices.size(), -1);
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vec3 v = mesh.vertices[i];
    // +0.0f for -0.0f, so that equal positions hash alike.
    const float xyz[3] = {v.x + 0.0f, v.y + 0.0f, v.z + 0.0f};
    uint32_t bits[3];
    std::memcpy(bits, xyz, sizeof bits);
    const uint64_t key = (uint64_t{bits[0]} * 0x9E3779B97F4A7C15ull) ^ (uint64_t{bits[1]} * 0xC2B2AE3D27D4EB4Full) ^
                         (uint64_t{bits[2]} * 0x165667B19E3779F9ull);
    std::vector<int32_t>& bucket = buckets[key];
    for (int32_t p : bucket)
      if (ToVec3(solid.points[static_cast<size_t>(p)]) == v) pointOf[i] = p;
    if (pointOf[i] < 0) {
      pointOf[i] = static_cast<int32_t>(solid.points.size());
      solid.points.push_back(ToD3(v));
      bucket.push_back(pointOf[i]);
    }
  }
  for (int s = 0; s < mesh.SubMeshCount(); ++s) {
    const std::vector<int32_t>& t = mesh.GetTriangles(s);
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
      const int32_t a = pointOf[static_cast<size_t>(t[i])], b = pointOf[static_cast<size_t>(t[i + 1])],
                    c = pointOf[static_cast<size_t>(t[i + 2])];
      if (a == b || b == c || c == a) continue;
      const auto index = static_cast<int32_t>(solid.submesh.size());
      solid.corners.insert(solid.corners.end(), {t[i], t[i + 1], t[i + 2]});
      solid.cornerPoints.insert(solid.cornerPoints.end(), {a, b, c});
      solid.submesh.push_back(s);
      const D3 pa = solid.points[static_cast<size_t>(a)], pb = solid.points[static_cast<size_t>(b)],
               pc = solid.points[static_cast<size_t>(c)];
      solid.normals.push_back(Unit(Cross(pb - pa, pc - pa)));
      const Edge edges[3] = {{a, b}, {b, c}, {c, a}};
      solid.whole.Add(index, edges);
    }
  }
  return solid;
}

// One worker's buffers, reused from cell to cell.
struct Scratch {
  std::vector<D3> extra;  // points made by the cuts of the current cell, after the solid's
  std::vector<uint32_t> stamp;
  std::vector<double> distance;
  std::vector<int8_t> side;
  uint32_t serial = 0;
  Piece pieces[2];
  std::vector<Edge> kept, cap;
  std::vector<std::pair<int32_t, int>> ends;
  std::vector<std::pair<double, std::pair<int32_t, int>>> line;
  std::vector<int32_t> starts, stops;
  std::unordered_map<uint64_t, int32_t> splits;
};

class CellCutter {
 public:
  CellCutter(const SolidData& solid, const VoronoiCell& cell, Scratch& scratch)
      : solid_(solid), cell_(cell), s_(scratch), base_(static_cast<int32_t>(solid.points.size())) {
    s_.extra.clear();
    s_.stamp.resize(solid.points.size());
    s_.distance.resize(solid.points.size());
    s_.side.resize(solid.points.size());
    for (const CellPlane& plane : cell.planes) planeNormals_.push_back(ToD3(plane.normal));
  }

  // The piece inside the cell, or null when the cell misses the mesh.
  const Piece* Run() {
    const Piece* current = &solid_.whole;
    for (size_t k = 0; k < cell_.planes.size(); ++k) {
      Piece& out = s_.pieces[k % 2];
      Cut(*current, static_cast<int32_t>(k), out);
      if (out.faces.empty()) return nullptr;
      current = &out;
    }
    return current;
  }

  D3 Point(int32_t id) const {
    return id < base_ ? solid_.points[static_cast<size_t>(id)] : s_.extra[static_cast<size_t>(id - base_)];
  }
  D3 FaceNormal(int32_t source) const {
    return source >= 0 ? solid_.normals[static_cast<size_t>(source)] : planeNormals_[static_cast<size_t>(-1 - source)];
  }

 private:
  // -1 inside the plane's half-space, +1 outside, 0 within the tolerance of
  // the plane. Worked out once per point and plane, so that every face
  // sharing the point agrees: this is what keeps the pieces closed.
  int Side(int32_t id) {
    const auto i = static_cast<size_t>(id);
    if (s_.stamp[i] != s_.serial) {
      const double d = Dot(Point(id) - planePoint_, planeNormal_);
      s_.stamp[i] = s_.serial;
      s_.distance[i] = d;
      s_.side[i] = static_cast<int8_t>(d > solid_.tolerance ? 1 : d < -solid_.tolerance ? -1 : 0);
    }
    return s_.side[i];
  }

  // The point where the plane crosses edge ab, made once per edge (both faces
  // of the edge get the same point), from the lower id so that it is the
  // same whichever face asks first.
  int32_t Split(int32_t a, int32_t b) {
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    const uint64_t key = (uint64_t{static_cast<uint32_t>(lo)} << 32) | static_cast<uint32_t>(hi);
    auto [it, made] = s_.splits.try_emplace(key, 0);
    if (!made) return it->second;
    const double dl = s_.distance[static_cast<size_t>(lo)], dh = s_.distance[static_cast<size_t>(hi)];
    const D3 pl = Point(lo), ph = Point(hi);
    const D3 at = pl + (ph - pl) * (dl / (dl - dh));
    const auto id = static_cast<int32_t>(base_ + static_cast<int32_t>(s_.extra.size()));
    s_.extra.push_back(at);
    s_.stamp.push_back(s_.serial);
    s_.distance.push_back(0.0);
    s_.side.push_back(0);
    it->second = id;
    return id;
  }

  // The kept edges of a face that crosses the plane end on the plane's line
  // through the face; chords along that line close it again, and the cap
  // takes each chord the other way.
  void AddChords(D3 faceNormal) {
    s_.ends.clear();
    for (const Edge& e : s_.kept) {
      if (Side(e.a) == 0) s_.ends.push_back({e.a, -1});
      if (Side(e.b) == 0) s_.ends.push_back({e.b, +1});
    }
    std::sort(s_.ends.begin(), s_.ends.end());
    D3 along = Cross(faceNormal, planeNormal_);
    if (Dot(along, along) < 1e-24) {
      D3 v;
      PlaneBasis(planeNormal_, along, v);
    }
    s_.line.clear();
    for (size_t i = 0; i < s_.ends.size();) {
      const int32_t id = s_.ends[i].first;
      int balance = 0;
      for (; i < s_.ends.size() && s_.ends[i].first == id; ++i) balance += s_.ends[i].second;
      s_.line.push_back({Dot(Point(id), along), {id, balance}});
    }
    std::sort(s_.line.begin(), s_.line.end());
    // A point the boundary arrives at starts a chord, one it leaves from ends
    // one; along the line they alternate. Pairing them in order keeps every
    // point balanced even where rounding disorders them.
    s_.starts.clear();
    s_.stops.clear();
    size_t nextStart = 0, nextStop = 0;
    const size_t faceEdges = s_.kept.size();
    auto chord = [&](int32_t a, int32_t b) {
      s_.kept.push_back({a, b});
      s_.cap.push_back({b, a});
    };
    for (const auto& [t, entry] : s_.line) {
      const auto [id, balance] = entry;
      if (balance == 0) {
        // A corner of a non-convex face touching the line inside an open
        // chord pinches the face there: the chord runs through it, as a
        // corner, so that no edge passes through a point of another.
        if (s_.starts.size() - nextStart == 1 && nextStop == s_.stops.size()) {
          const int32_t from = s_.starts[nextStart];
          bool along = false;
          for (size_t e = 0; e < faceEdges; ++e) along |= s_.kept[e].a == from && s_.kept[e].b == id;
          if (!along) chord(from, id);
          s_.starts[nextStart] = id;
        }
        continue;
      }
      for (int k = 0; k < std::abs(balance); ++k) (balance > 0 ? s_.starts : s_.stops).push_back(id);
      while (nextStart < s_.starts.size() && nextStop < s_.stops.size()) {
        const int32_t from = s_.starts[nextStart++], to = s_.stops[nextStop++];
        chord(from, to);
      }
    }
  }

  void Cut(const Piece& in, int32_t k, Piece& out) {
    out.Clear();
    s_.cap.clear();
    s_.splits.clear();
    ++s_.serial;
    planePoint_ = ToD3(cell_.planes[static_cast<size_t>(k)].point);
    planeNormal_ = planeNormals_[static_cast<size_t>(k)];
    for (const Face& f : in.faces) {
      const std::span<const Edge> edges(in.edges.data() + f.first, f.count);
      bool plus = false, minus = false;
      for (const Edge& e : edges) {
        const int side = Side(e.a);
        plus |= side > 0;
        minus |= side < 0;
      }
      const D3 normal = FaceNormal(f.source);
      // A face on the plane stays when it faces out of the kept side.
      if (!plus && (minus || Dot(normal, planeNormal_) > 0.0)) {
        out.Add(f.source, edges);
        continue;
      }
      if (!minus) {
        // Dropped: where it lay on the plane, the cap takes its place.
        for (const Edge& e : edges)
          if (Side(e.a) == 0 && Side(e.b) == 0) s_.cap.push_back(e);
        continue;
      }
      s_.kept.clear();
      for (const Edge& e : edges) {
        const int sa = Side(e.a), sb = Side(e.b);
        if (sa <= 0 && sb <= 0) {
          // An edge on the plane stays when the face beside it is kept.
          if (sa == 0 && sb == 0 && Dot(Cross(normal, Point(e.b) - Point(e.a)), planeNormal_) >= 0.0)
            s_.cap.push_back(e);
          else
            s_.kept.push_back(e);
        } else if (sa < 0 || sb < 0) {
          const int32_t m = Split(e.a, e.b);
          s_.kept.push_back(sa < 0 ? Edge{e.a, m} : Edge{m, e.b});
        }
      }
      AddChords(normal);
      if (!s_.kept.empty()) out.Add(f.source, s_.kept);
    }
    AddCap(-1 - k, out);
  }

  // Edges given both ways (where two dropped faces met on the plane) cancel.
  void AddCap(int32_t source, Piece& out) {
    std::vector<Edge>& cap = s_.cap;
    if (cap.empty()) return;
    auto key = [](Edge e) { return std::pair(std::min(e.a, e.b), std::max(e.a, e.b)); };
    std::sort(cap.begin(), cap.end(),
              [&](Edge x, Edge y) { return key(x) < key(y) || (key(x) == key(y) && x.a < y.a); });
    size_t keep = 0;
    for (size_t i = 0; i < cap.size();) {
      size_t j = i;
      int net = 0;
      for (; j < cap.size() && key(cap[j]) == key(cap[i]); ++j) net += cap[j].a < cap[j].b ? 1 : -1;
      const auto [lo, hi] = key(cap[i]);
      for (int n = 0; n < std::abs(net); ++n) cap[keep++] = net > 0 ? Edge{lo, hi} : Edge{hi, lo};
      i = j;
    }
    cap.resize(keep);
    if (!cap.empty()) out.Add(source, cap);
  }

  const SolidData& solid_;
  const VoronoiCell& cell_;
  Scratch& s_;
  const int32_t base_;
  std::vector<D3> planeNormals_;
  D3 planePoint_, planeNormal_;
};

// The boundary loops of a face, walked from its edge set. Where a point
// starts two edges the walk takes the sharpest left turn, which keeps each
// loop simple; a chain that does not close (an open input) is dropped.
std::vector<std::vector<int32_t>> Loops(std::span<const Edge> edges, const std::vector<Point2>& flat,
                                        const std::unordered_map<int32_t, int>& local) {
  std::vector<std::vector<int32_t>> loops;
  std::vector<size_t> order(edges.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return edges[x].a < edges[y].a; });
  std::vector<bool> used(edges.size(), false);
  auto at = [&](int32_t id) { return flat[static_cast<size_t>(local.at(id))]; };
  for (size_t first : order) {
    if (used[first]) continue;
    used[first] = true;
    std::vector<int32_t> loop{edges[first].a};
    int32_t from = edges[first].a, here = edges[first].b;
    bool closed = false;
    while (true) {
      if (here == loop.front()) {
        closed = true;
        break;
      }
      auto range = std::equal_range(order.begin(), order.end(), here, [&](auto x, auto y) {
        if constexpr (std::is_same_v<decltype(x), int32_t>)
          return x < edges[y].a;
        else
          return edges[x].a < y;
      });
      size_t chosen = edges.size();
      double bestTurn = -INFINITY;
      const Point2 p0 = at(from), p1 = at(here);
      for (auto it = range.first; it != range.second; ++it) {
        if (used[*it]) continue;
        const Point2 p2 = at(edges[*it].b);
        const double cross = (p1.x - p0.x) * (p2.y - p1.y) - (p1.y - p0.y) * (p2.x - p1.x);
        const double dot = (p1.x - p0.x) * (p2.x - p1.x) + (p1.y - p0.y) * (p2.y - p1.y);
        const double turn = std::atan2(cross, dot);
        if (turn > bestTurn) {
          bestTurn = turn;
          chosen = *it;
        }
      }
      if (chosen == edges.size()) break;
      used[chosen] = true;
      loop.push_back(here);
      from = here;
      here = edges[chosen].b;
    }
    if (closed) loops.push_back(std::move(loop));
  }
  return loops;
}

// Barycentric weights of `p` in triangle abc (p in its plane).
D3 Barycentric(D3 p, D3 a, D3 b, D3 c) {
  const D3 v0 = b - a, v1 = c - a, v2 = p - a;
  const double d00 = Dot(v0, v0), d01 = Dot(v0, v1), d11 = Dot(v1, v1), d20 = Dot(v2, v0), d21 = Dot(v2, v1);
  const double denom = d00 * d11 - d01 * d01;
  if (!(denom > 0.0)) return {1.0, 0.0, 0.0};
  const double v = (d11 * d20 - d01 * d21) / denom, w = (d00 * d21 - d01 * d20) / denom;
  return {1.0 - v - w, v, w};
}

struct Triangle {
  int32_t corner[3];
  int32_t source;
};

// Every face of the piece filled with its own corners.
std::vector<Triangle> FillFaces(const CellCutter& cutter, const Piece& piece) {
  std::vector<Triangle> out;
  std::vector<Point2> flat;
  std::vector<int32_t> ids;
  std::unordered_map<int32_t, int> local;
  for (const Face& f : piece.faces) {
    const std::span<const Edge> edges(piece.edges.data() + f.first, f.count);
    if (edges.size() == 3 && edges[0].b == edges[1].a && edges[1].b == edges[2].a && edges[2].b == edges[0].a) {
      out.push_back({{edges[0].a, edges[1].a, edges[2].a}, f.source});
      continue;
    }
    D3 u, v;
    PlaneBasis(cutter.FaceNormal(f.source), u, v);
    flat.clear();
    ids.clear();
    local.clear();
    for (const Edge& e : edges)
      for (int32_t id : {e.a, e.b})
        if (local.try_emplace(id, static_cast<int>(flat.size())).second) {
          const D3 p = cutter.Point(id);
          flat.push_back({Dot(p, u), Dot(p, v)});
          ids.push_back(id);
        }
    std::vector<std::vector<int>> loops;
    for (const std::vector<int32_t>& loop : Loops(edges, flat, local)) {
      std::vector<int>& l = loops.emplace_back();
      for (int32_t id : loop) l.push_back(local.at(id));
    }
    const std::vector<int> filled = FillLoops(flat, loops);
    for (size_t t = 0; t + 2 < filled.size(); t += 3)
      out.push_back({{ids[static_cast<size_t>(filled[t])], ids[static_cast<size_t>(filled[t + 1])],
                      ids[static_cast<size_t>(filled[t + 2])]},
                     f.source});
  }
  return out;
}

// The piece as a mesh: surface corners take the input's normals and uvs at
// their place in the source triangle, cap corners the plane's normal and a
// planar uv.
core::MeshData ToMeshData(const SolidData& solid, const VoronoiCell& cell, const CellCutter& cutter, const Piece& piece,
                          const std::string& name) {
  const core::MeshData& mesh = *solid.mesh;
  const int inside = mesh.SubMeshCount();
  core::MeshData out(name);
  out.SetSubMeshCount(inside + 1);
  std::vector<std::vector<int32_t>> lists(static_cast<size_t>(inside + 1));
  const bool hasUv = mesh.uv.size() == mesh.vertices.size();
  std::vector<Triangle> triangles = FillFaces(cutter, piece);

  for (const Triangle& t : triangles) {
    const Vec3 corner[3] = {ToVec3(cutter.Point(t.corner[0])), ToVec3(cutter.Point(t.corner[1])),
                            ToVec3(cutter.Point(t.corner[2]))};
    // Points apart in double but not in float would make a sliver with two
    // equal corners; its edges cancel, so leaving it out keeps the piece
    // closed.
    if (corner[0] == corner[1] || corner[1] == corner[2] || corner[2] == corner[0]) continue;
    std::vector<int32_t>& list =
        lists[static_cast<size_t>(t.source >= 0 ? solid.submesh[static_cast<size_t>(t.source)] : inside)];
    D3 capU, capV;
    if (t.source < 0) PlaneBasis(cutter.FaceNormal(t.source), capU, capV);
    for (int k = 0; k < 3; ++k) {
      const D3 p = cutter.Point(t.corner[k]);
      list.push_back(static_cast<int32_t>(out.vertices.size()));
      out.vertices.push_back(corner[k]);
      if (t.source >= 0) {
        const auto tri = static_cast<size_t>(t.source) * 3;
        const D3 w = Barycentric(p, solid.points[static_cast<size_t>(solid.cornerPoints[tri])],
                                 solid.points[static_cast<size_t>(solid.cornerPoints[tri + 1])],
                                 solid.points[static_cast<size_t>(solid.cornerPoints[tri + 2])]);
        const auto ia = static_cast<size_t>(solid.corners[tri]), ib = static_cast<size_t>(solid.corners[tri + 1]),
                   ic = static_cast<size_t>(solid.corners[tri + 2]);
        const D3 unit = Unit(ToD3(solid.vertexNormals[ia]) * w.x + ToD3(solid.vertexNormals[ib]) * w.y +
                             ToD3(solid.vertexNormals[ic]) * w.z);
        out.normals.push_back(Dot(unit, unit) > 0.0 ? ToVec3(unit) : ToVec3(solid.normals[tri / 3]));
        if (hasUv)
          out.uv.push_back(mesh.uv[ia] * static_cast<float>(w.x) + mesh.uv[ib] * static_cast<float>(w.y) +
                           mesh.uv[ic] * static_cast<float>(w.z));
        else
          out.uv.emplace_back(0.0f, 0.0f);
      } else {
        out.normals.push_back(cell.planes[static_cast<size_t>(-1 - t.source)].normal);
        out.uv.emplace_back(static_cast<float>(Dot(p, capU)), static_cast<float>(Dot(p, capV)));
      }
    }
  }
  for (size_t s = 0; s < lists.size(); ++s) out.SetTriangles(std::move(lists[s]), static_cast<int>(s));
  out.RecalculateBounds();
  return out;
}

}  // namespace

struct ClipSolid::Data : SolidData {};
struct ClipScratch::Data : Scratch {};

ClipSolid::ClipSolid(const core::MeshData& mesh, double tolerance) : data_(std::make_unique<Data>()) {
  static_cast<SolidData&>(*data_) = BuildSolid(mesh, tolerance);
}
ClipSolid::~ClipSolid() = default;

ClipScratch::ClipScratch() : data_(std::make_unique<Data>()) {}
ClipScratch::~ClipScratch() = default;

std::optional<core::MeshData> ClipToCell(const ClipSolid& solid, const VoronoiCell& cell, ClipScratch& scratch,
                                         const std::string& name) {
  CellCutter cutter(*solid.data_, cell, *scratch.data_);
  const Piece* piece = cutter.Run();
  if (!piece) return std::nullopt;
  return ToMeshData(*solid.data_, cell, cutter, *piece, name);
}

}  // namespace shatter
