#include "platform/shatter/PolygonFill.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace shatter {
namespace {

double Cross(Point2 o, Point2 a, Point2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

bool Same(Point2 a, Point2 b) { return a.x == b.x && a.y == b.y; }

double SqrDistance(Point2 a, Point2 b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

double SignedArea(std::span<const Point2> p, const std::vector<int>& loop) {
  double twice = 0.0;
  for (size_t i = 0; i < loop.size(); ++i) {
    const Point2 a = p[static_cast<size_t>(loop[i])], b = p[static_cast<size_t>(loop[(i + 1) % loop.size()])];
    twice += a.x * b.y - a.y * b.x;
  }
  return twice * 0.5;
}

bool ContainsPoint(std::span<const Point2> p, const std::vector<int>& loop, Point2 q) {
  bool inside = false;
  for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
    const Point2 a = p[static_cast<size_t>(loop[i])], b = p[static_cast<size_t>(loop[j])];
    if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

bool Between(Point2 a, Point2 b, Point2 q) {
  return std::min(a.x, b.x) <= q.x && q.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= q.y &&
         q.y <= std::max(a.y, b.y);
}

// Whether segments pq and rs meet anywhere, touching included.
bool SegmentsMeet(Point2 p, Point2 q, Point2 r, Point2 s) {
  const double d1 = Cross(p, q, r), d2 = Cross(p, q, s), d3 = Cross(r, s, p), d4 = Cross(r, s, q);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  return (d1 == 0 && Between(p, q, r)) || (d2 == 0 && Between(p, q, s)) || (d3 == 0 && Between(r, s, p)) ||
         (d4 == 0 && Between(r, s, q));
}

// Whether direction v -> m lies inside the region's angle at v, the region
// being on the left of prev -> v -> next.
bool InWedge(Point2 prev, Point2 v, Point2 next, Point2 m) {
  if (Cross(prev, v, next) > 0) return Cross(v, next, m) > 0 && Cross(v, m, prev) > 0;
  return !(Cross(v, prev, m) >= 0 && Cross(v, m, next) >= 0);
}

// Joins `hole` into `outer` through a bridge from the hole's rightmost vertex
// to the nearest outer vertex it sees; the bridge is walked both ways.
void Bridge(std::span<const Point2> p, std::vector<int>& outer, const std::vector<int>& hole,
            const std::vector<const std::vector<int>*>& others) {
  size_t m = 0;
  for (size_t i = 1; i < hole.size(); ++i)
    if (p[static_cast<size_t>(hole[i])].x > p[static_cast<size_t>(hole[m])].x) m = i;
  const Point2 pm = p[static_cast<size_t>(hole[m])];

  std::vector<size_t> order(outer.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return SqrDistance(p[static_cast<size_t>(outer[a])], pm) < SqrDistance(p[static_cast<size_t>(outer[b])], pm);
  });
  auto clear = [&](const std::vector<int>& loop, Point2 pv) {
    for (size_t i = 0; i < loop.size(); ++i) {
      const Point2 a = p[static_cast<size_t>(loop[i])], b = p[static_cast<size_t>(loop[(i + 1) % loop.size()])];
      if (Same(a, pm) || Same(b, pm) || Same(a, pv) || Same(b, pv)) continue;
      if (SegmentsMeet(pm, pv, a, b)) return false;
    }
    return true;
  };
  size_t chosen = order.empty() ? 0 : order.front();
  for (size_t i : order) {
    const size_t n = outer.size();
    const Point2 pv = p[static_cast<size_t>(outer[i])];
    if (!InWedge(p[static_cast<size_t>(outer[(i + n - 1) % n])], pv, p[static_cast<size_t>(outer[(i + 1) % n])], pm))
      continue;
    bool ok = clear(outer, pv) && clear(hole, pv);
    for (const std::vector<int>* other : others) ok = ok && clear(*other, pv);
    if (ok) {
      chosen = i;
      break;
    }
  }
  std::vector<int> merged(outer.begin(), outer.begin() + static_cast<std::ptrdiff_t>(chosen) + 1);
  for (size_t k = 0; k <= hole.size(); ++k) merged.push_back(hole[(m + k) % hole.size()]);
  merged.insert(merged.end(), outer.begin() + static_cast<std::ptrdiff_t>(chosen), outer.end());
  outer = std::move(merged);
}

// Ear clipping of one simple polygon (bridges allowed), best-shaped ear first.
void ClipEars(std::span<const Point2> p, const std::vector<int>& poly, std::vector<int>& out) {
  const size_t n = poly.size();
  std::vector<size_t> prev(n), next(n);
  for (size_t i = 0; i < n; ++i) {
    prev[i] = (i + n - 1) % n;
    next[i] = (i + 1) % n;
  }
  auto at = [&](size_t i) { return p[static_cast<size_t>(poly[i])]; };
  // Shape of the ear at i (twice its area over its squared edges), or -1
  // when it is no ear: not strictly convex, or a vertex on or inside it.
  auto quality = [&](size_t i) {
    const size_t ia = prev[i], ic = next[i];
    const Point2 a = at(ia), b = at(i), c = at(ic);
    const double area = Cross(a, b, c);
    const double sum = SqrDistance(a, b) + SqrDistance(b, c) + SqrDistance(c, a);
    // Flatter ears come out flat in float; they are taken only when no other is left.
    if (!(area > 1e-6 * sum)) return -1.0;
    const double diagonal = SqrDistance(a, c);
    for (size_t j = next[ic]; j != ia; j = next[j]) {
      const Point2 q = at(j);
      if (Same(q, a) || Same(q, b) || Same(q, c)) continue;
      if (Cross(a, b, q) >= 0 && Cross(b, c, q) >= 0 && Cross(c, a, q) >= 0) return -1.0;
      // A corner next to the new edge, just outside the ear, would be left
      // with a flat triangle across it.
      const double along = (q.x - a.x) * (c.x - a.x) + (q.y - a.y) * (c.y - a.y);
      if (along > 0 && along < diagonal && std::abs(Cross(a, c, q)) <= 1e-5 * diagonal) return -1.0;
    }
    return area / sum;
  };
  std::vector<double> q(n);
  for (size_t i = 0; i < n; ++i) q[i] = quality(i);
  size_t left = n, start = 0;
  while (left > 3) {
    auto best = [&] {
      size_t found = n;
      size_t i = start;
      for (size_t k = 0; k < left; ++k, i = next[i])
        if (q[i] > 0 && (found == n || q[i] > q[found])) found = i;
      return found;
    };
    size_t ear = best();
    if (ear == n) {
      // Qualities are kept only for the neighbours of a clipped ear; an ear
      // freed elsewhere shows after a full look.
      size_t i = start;
      for (size_t k = 0; k < left; ++k, i = next[i]) q[i] = quality(i);
      ear = best();
    }
    if (ear == n) {
      // Rounding left no clean ear: the most convex corner.
      size_t i = start;
      double most = -INFINITY;
      for (size_t k = 0; k < left; ++k, i = next[i]) {
        const double c = Cross(at(prev[i]), at(i), at(next[i]));
        if (c > most) {
          most = c;
          ear = i;
        }
      }
    }
    out.insert(out.end(), {poly[prev[ear]], poly[ear], poly[next[ear]]});
    next[prev[ear]] = next[ear];
    prev[next[ear]] = prev[ear];
    start = next[ear];
    --left;
    q[prev[ear]] = quality(prev[ear]);
    q[next[ear]] = quality(next[ear]);
  }
  out.insert(out.end(), {poly[prev[start]], poly[start], poly[next[start]]});
}

}  // namespace

std::vector<int> FillLoops(std::span<const Point2> points, const std::vector<std::vector<int>>& loops) {
  std::vector<int> out;
  std::vector<size_t> outers, holes;
  std::vector<double> areas(loops.size());
  for (size_t i = 0; i < loops.size(); ++i) {
    if (loops[i].size() < 3) continue;
    areas[i] = SignedArea(points, loops[i]);
    (areas[i] >= 0 ? outers : holes).push_back(i);
  }
  if (outers.size() == 1 && holes.empty() && loops[outers[0]].size() == 3) {
    out = loops[outers[0]];
    return out;
  }
  // Each hole goes into the smallest outer boundary around it.
  std::vector<std::vector<size_t>> holesOf(loops.size());
  for (size_t h : holes) {
    const Point2 probe = points[static_cast<size_t>(loops[h][0])];
    size_t owner = loops.size();
    for (size_t o : outers)
      if (ContainsPoint(points, loops[o], probe) && (owner == loops.size() || areas[o] < areas[owner])) owner = o;
    if (owner != loops.size()) holesOf[owner].push_back(h);
  }
  for (size_t o : outers) {
    std::vector<int> poly = loops[o];
    std::vector<size_t>& mine = holesOf[o];
    auto maxX = [&](size_t h) {
      double x = -INFINITY;
      for (int v : loops[h]) x = std::max(x, points[static_cast<size_t>(v)].x);
      return x;
    };
    std::sort(mine.begin(), mine.end(), [&](size_t a, size_t b) { return maxX(a) > maxX(b); });
    for (size_t k = 0; k < mine.size(); ++k) {
      std::vector<const std::vector<int>*> others;
      for (size_t r = k + 1; r < mine.size(); ++r) others.push_back(&loops[mine[r]]);
      Bridge(points, poly, loops[mine[k]], others);
    }
    ClipEars(points, poly, out);
  }
  return out;
}

}  // namespace shatter
