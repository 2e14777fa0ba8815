#pragma once

#include <vector>

#include "core/math/Vec3.h"

namespace ScrapeLib {

/// One placed copy of the snow field.
struct Show {
  core::Vec3 Position;  // world position of the copy
  float Radius = 0.0f;  // radius of the overlap test, also the copy's uniform scale

  Show() = default;
  Show(core::Vec3 position, float radius) : Position(position), Radius(radius) {}

  /// True when the centres are strictly closer than the sum of the radii.
  bool Overlap(const Show& another) const {
    return core::Vec3::Distance(Position, another.Position) < Radius + another.Radius;
  }
};

/// How a candidate is checked against the copies placed so far. Both give the
/// same answers (the same Overlap tests decide); the grid only skips records
/// too far away to overlap.
enum class OverlapSearch {
  Linear,  // every record in list order
  Grid,    // records in the grid cells around the candidate
};

struct SnowField {
  static constexpr int kMaxCopies = 4000;
  static constexpr int kMaxRejections = 100000;
  static constexpr float kMinRadius = 0.25f;
  static constexpr float kMaxRadius = 0.5f;

  std::vector<Show> shows;  // in placement order
  int placed = 0;
  int rejected = 0;
};

/// Scatters non-overlapping records over x in [minX, maxX], z in [minZ, maxZ]
/// at height y with the engine's random generator (main thread): per
/// candidate, radius = Value() x 0.25 + 0.25, then x, then z; a candidate that
/// overlaps a placed record is rejected, the others are placed, until 4000
/// are placed or 100,000 have been rejected in all. Cost: with the grid,
/// about constant per candidate; linear, one test per placed record.
SnowField PlaceSnow(float minX, float maxX, float minZ, float maxZ, float y, OverlapSearch search);

}  // namespace ScrapeLib
