#include "cutting/CapTrace.h"

#include <bit>
#include <cmath>

#include "core/math/Hash.h"

namespace MeshCutter {
namespace {

// Cells are far wider than the linking distance, so a query touches at most
// two cells per axis.
constexpr double kInvCellSize = 8192.0;
// Approximate equality (squared distance below 9.99999944e-11) never reaches
// past 1.0001e-05 on an axis; the margin absorbs rounding.
constexpr double kReach = 2e-5;
// Clamping is monotone, so points that link still land in neighbouring cells.
constexpr double kCellLimit = 4.0e18;

size_t TableSize(size_t entries) {
  size_t size = 16;
  while (size < 2 * entries) size *= 2;
  return size;
}

bool Finite(core::Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

int64_t CellOf(double v) {
  double c = std::floor(v * kInvCellSize);
  if (c > kCellLimit) c = kCellLimit;
  if (c < -kCellLimit) c = -kCellLimit;
  return static_cast<int64_t>(c);
}

class Tracer {
 public:
  explicit Tracer(std::span<const core::Vec3> points) : _points(points), _paired(points.size() & ~size_t{1}) {
    AssignValueIds();
    BuildGrid();
  }

  CapPolygons Run() {
    CapPolygons out;
    const size_t n = _points.size();
    for (size_t i = 0; i < n; ++i) {
      if (IsTracked(i)) continue;
      if (i + 1 >= n) continue;  // a lone last point forms no polygon
      Append(out, i);
      Append(out, i + 1);
      Grow(out);
      out.starts.push_back(static_cast<int32_t>(out.points.size()));
    }
    return out;
  }

 private:
  struct Cell {
    int64_t x = 0, y = 0, z = 0;
    int32_t head = -1;
    bool used = false;
  };

  // One pass of the scan is a walk through the segments in order; instead of
  // walking, each step asks the grid for the first segment at or after the
  // scan position that would continue the polygon. When the pass runs out and
  // it appended something, the next pass starts from segment 0.
  void Grow(CapPolygons& out) {
    size_t from = 0;
    bool appended = false;
    for (;;) {
      const core::Vec3 last = _points[static_cast<size_t>(out.points.back())];
      auto [atOrAfter, first] = NextSegments(last, from);
      int64_t k = atOrAfter;
      if (k < 0 && appended) {
        k = first;
        appended = false;
      }
      if (k < 0) return;
      const auto seg = static_cast<size_t>(k);
      if (core::ApproxEqual(_points[seg], last) && !IsTracked(seg + 1))
        Append(out, seg + 1);
      else
        Append(out, seg);
      from = seg + 2;
      appended = true;
    }
  }

  // The first segment that continues from `last`, at or after segment start
  // `from`, and the first one overall; -1 for none.
  std::pair<int64_t, int64_t> NextSegments(core::Vec3 last, size_t from) {
    int64_t atOrAfter = -1, first = -1;
    if (!Finite(last)) return {atOrAfter, first};  // nothing is approximately equal to it
    const int64_t x0 = CellOf(double(last.x) - kReach), x1 = CellOf(double(last.x) + kReach);
    const int64_t y0 = CellOf(double(last.y) - kReach), y1 = CellOf(double(last.y) + kReach);
    const int64_t z0 = CellOf(double(last.z) - kReach), z1 = CellOf(double(last.z) + kReach);
    for (int64_t cx = x0; cx <= x1; ++cx)
      for (int64_t cy = y0; cy <= y1; ++cy)
        for (int64_t cz = z0; cz <= z1; ++cz) {
          Cell* cell = FindCell(cx, cy, cz);
          if (cell == nullptr) continue;
          int32_t* link = &cell->head;
          while (*link >= 0) {
            const auto end = static_cast<size_t>(*link);
            const size_t seg = end & ~size_t{1};
            if (IsTracked(seg) && IsTracked(seg + 1)) {
              *link = _next[end];  // both ends tracked: the segment can never continue a polygon
              continue;
            }
            link = &_next[end];
            if (!core::ApproxEqual(_points[end], last) || IsTracked(end ^ 1)) continue;
            const auto k = static_cast<int64_t>(seg);
            if (first < 0 || k < first) first = k;
            if (seg >= from && (atOrAfter < 0 || k < atOrAfter)) atOrAfter = k;
          }
        }
    return {atOrAfter, first};
  }

  bool IsTracked(size_t point) const { return _tracked[static_cast<size_t>(_valueId[point])] != 0; }

  void Append(CapPolygons& out, size_t point) {
    out.points.push_back(static_cast<int32_t>(point));
    const auto id = static_cast<size_t>(_valueId[point]);
    // A value that is not equal to itself (NaN) is never found among the
    // tracked ones.
    if (_trackable[id]) _tracked[id] = 1;
  }

  // Points with equal components share an id; -0 and +0 are equal.
  void AssignValueIds() {
    const size_t n = _points.size();
    _valueId.resize(n);
    const size_t size = TableSize(n), mask = size - 1;
    std::vector<int32_t> slots(size, -1);
    int32_t count = 0;
    for (size_t j = 0; j < n; ++j) {
      const core::Vec3 p = _points[j];
      if (!(p == p)) {
        _valueId[j] = count++;
        _trackable.push_back(0);
        continue;
      }
      const uint64_t xy = (uint64_t{std::bit_cast<uint32_t>(p.x + 0.0f)} << 32) | std::bit_cast<uint32_t>(p.y + 0.0f);
      size_t h = core::MixBits(xy ^ core::MixBits(std::bit_cast<uint32_t>(p.z + 0.0f))) & mask;
      for (;;) {
        const int32_t s = slots[h];
        if (s < 0) {
          slots[h] = static_cast<int32_t>(j);
          _valueId[j] = count++;
          _trackable.push_back(1);
          break;
        }
        if (_points[static_cast<size_t>(s)] == p) {
          _valueId[j] = _valueId[static_cast<size_t>(s)];
          break;
        }
        h = (h + 1) & mask;
      }
    }
    _tracked.assign(static_cast<size_t>(count), 0);
  }

  // Only ends of whole segments go into the grid; points that are not finite
  // are never approximately equal to anything and stay out.
  void BuildGrid() {
    _cells.resize(TableSize(_paired));
    _next.assign(_paired, -1);
    for (size_t j = 0; j < _paired; ++j) {
      const core::Vec3 p = _points[j];
      if (!Finite(p)) continue;
      Cell& cell = InsertCell(CellOf(p.x), CellOf(p.y), CellOf(p.z));
      _next[j] = cell.head;
      cell.head = static_cast<int32_t>(j);
    }
  }

  size_t CellHash(int64_t x, int64_t y, int64_t z) const {
    const uint64_t h = core::MixBits(static_cast<uint64_t>(x) ^
                                     core::MixBits(static_cast<uint64_t>(y) ^ core::MixBits(static_cast<uint64_t>(z))));
    return h & (_cells.size() - 1);
  }

  Cell* FindCell(int64_t x, int64_t y, int64_t z) {
    for (size_t h = CellHash(x, y, z);; h = (h + 1) & (_cells.size() - 1)) {
      Cell& c = _cells[h];
      if (!c.used) return nullptr;
      if (c.x == x && c.y == y && c.z == z) return &c;
    }
  }

  Cell& InsertCell(int64_t x, int64_t y, int64_t z) {
    for (size_t h = CellHash(x, y, z);; h = (h + 1) & (_cells.size() - 1)) {
      Cell& c = _cells[h];
      if (!c.used) {
        c.used = true;
        c.x = x;
        c.y = y;
        c.z = z;
        return c;
      }
      if (c.x == x && c.y == y && c.z == z) return c;
    }
  }

  std::span<const core::Vec3> _points;
  size_t _paired;
  std::vector<int32_t> _valueId;
  std::vector<uint8_t> _trackable;
  std::vector<uint8_t> _tracked;
  std::vector<Cell> _cells;
  std::vector<int32_t> _next;
};

}  // namespace

CapPolygons TraceCapPolygons(std::span<const core::Vec3> cutPoints) { return Tracer(cutPoints).Run(); }

}  // namespace MeshCutter
