#include "kits/scrape/SnowPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "core/math/Random.h"

namespace ScrapeLib {
namespace {

// Records can overlap only when their centres are closer than two of the
// largest radii, so a grid of that cell size finds every candidate within the
// cells around it; the search reaches a little further than needed so that
// rounding at cell borders can never hide a record.
class ShowGrid {
 public:
  static constexpr double kCell = 2.0 * SnowField::kMaxRadius;
  static constexpr double kReach = kCell * 1.01;

  void Add(const Show& show, int32_t index) {
    _cells[Key(Cell(show.Position.x), Cell(show.Position.z))].push_back(index);
  }

  bool OverlapsAny(const Show& candidate, const std::vector<Show>& shows) const {
    const int64_t x0 = Cell(candidate.Position.x - kReach), x1 = Cell(candidate.Position.x + kReach);
    const int64_t z0 = Cell(candidate.Position.z - kReach), z1 = Cell(candidate.Position.z + kReach);
    for (int64_t x = x0; x <= x1; ++x)
      for (int64_t z = z0; z <= z1; ++z) {
        auto it = _cells.find(Key(x, z));
        if (it == _cells.end()) continue;
        for (int32_t i : it->second)
          if (shows[static_cast<size_t>(i)].Overlap(candidate)) return true;
      }
    return false;
  }

 private:
  static int64_t Cell(double v) {
    // Far-off or non-finite positions share the outermost cells: still found,
    // just not spread out.
    const double c = std::floor(v / kCell);
    if (!(c > -1e15)) return static_cast<int64_t>(-1e15);
    return static_cast<int64_t>(std::min(c, 1e15));
  }
  static uint64_t Key(int64_t x, int64_t z) {
    return (static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(z);
  }

  std::unordered_map<uint64_t, std::vector<int32_t>> _cells;
};

bool OverlapsLinear(const Show& candidate, const std::vector<Show>& shows) {
  for (const Show& show : shows)
    if (show.Overlap(candidate)) return true;
  return false;
}

}  // namespace

SnowField PlaceSnow(float minX, float maxX, float minZ, float maxZ, float y, OverlapSearch search) {
  SnowField field;
  field.shows.reserve(SnowField::kMaxCopies);
  ShowGrid grid;
  while (true) {
    const float radius = core::Random::Value() * 0.25f + 0.25f;
    const float x = core::Random::Range(minX, maxX);
    const float z = core::Random::Range(minZ, maxZ);
    const Show candidate(core::Vec3(x, y, z), radius);
    const bool overlaps = search == OverlapSearch::Grid ? grid.OverlapsAny(candidate, field.shows)
                                                        : OverlapsLinear(candidate, field.shows);
    if (overlaps) {
      if (++field.rejected >= SnowField::kMaxRejections) break;
      continue;
    }
    if (search == OverlapSearch::Grid) grid.Add(candidate, static_cast<int32_t>(field.shows.size()));
    field.shows.push_back(candidate);
    if (++field.placed >= SnowField::kMaxCopies) break;
  }
  return field;
}

}  // namespace ScrapeLib
