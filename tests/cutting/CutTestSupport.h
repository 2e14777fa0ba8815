/*
 * Builds planes and victims for cuts and offers two ways to judge the pieces. The first is a slow,
 * plain version of the cut and of the cap tracing, whose output can be held against that of the
 * fast code; ReferenceCut splits the triangles itself but hands the cut points to
 * MeshCut::Capping. The second is a set of measures (signed volume, closedness, flat triangles)
 * that read bare vertex and index lists, three indices to a triangle, and do not check that the
 * indices are in range. Nothing here keeps state between calls.
 */
#pragma once

// Shared by the cutting suites: building victims, the reference tracing of
// cap polygons, and the checks of closed pieces.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/mesh/MeshData.h"
#include "cutting/CapTrace.h"
#include "cutting/CutterMesh.h"
#include "cutting/CutterObject.h"
#include "cutting/CutterPlane.h"
#include "cutting/MeshCut.h"

namespace cuttest {

using core::Vec2;
using core::Vec3;

inline std::shared_ptr<const MeshCutter::CutterPlane> Plane(Vec3 position, Vec3 normal) {
  return std::make_shared<const MeshCutter::CutterPlane>(position, normal);
}

// The mesh is taken by value, so a test that passes a named mesh keeps its own copy to measure the
// pieces against.
inline MeshCutter::CutterObject Victim(core::MeshData mesh) {
  return MeshCutter::CutterObject(std::make_shared<const core::MeshData>(std::move(mesh)), {}, "victim", true);
}

/// A mesh of loose triangles: normals (0, 0, 1), uvs from x and y.
inline core::MeshData Triangles(const std::vector<Vec3>& corners) {
  core::MeshData mesh("triangles");
  std::vector<int32_t> indices;
  for (const Vec3& p : corners) {
    // Taken before the push, so each corner gets its own vertex, even where positions repeat: six
    // corners give indices 0 to 5, two triangles that share no vertex. The number of corners has
    // to be a multiple of three.
    indices.push_back(static_cast<int32_t>(mesh.vertices.size()));
    mesh.vertices.push_back(p);
    mesh.normals.emplace_back(0, 0, 1);
    mesh.uv.emplace_back(p.x, p.y);
  }
  mesh.SetTriangles(std::move(indices), 0);
  return mesh;
}

/// The cap tracing exactly as first written: a tracker list searched
/// linearly and a full pass over the segments per step. Mended like the fast
/// one: a point with no successor starts no polygon, and the passes read
/// whole segments only.
inline MeshCutter::CapPolygons ReferenceTraceCapPolygons(const std::vector<Vec3>& points) {
  // Points 2m and 2m + 1 are the two ends of one segment. Polygons are stored as indices into
  // `points`, not as positions.
  MeshCutter::CapPolygons out;
  std::vector<Vec3> tracker;
  auto tracked = [&](Vec3 p) {
    for (const Vec3& t : tracker)
      if (t == p) return true;
    return false;
  };
  const size_t n = points.size();
  // Steps over points, not segments: an odd i that is still untracked opens a polygon with the
  // first end of the next segment.
  for (size_t i = 0; i < n; ++i) {
    if (tracked(points[i])) continue;
    if (i + 1 >= n) continue;
    std::vector<int32_t> polygon = {static_cast<int32_t>(i), static_cast<int32_t>(i + 1)};
    tracker.push_back(points[i]);
    tracker.push_back(points[i + 1]);
    // Passes repeat until one adds nothing, because a segment listed before the one it continues
    // is only reached in the next pass. Each append uses up an untracked point, so this ends.
    for (bool appended = true; appended;) {
      appended = false;
      for (size_t k = 0; k + 1 < n; k += 2) {
        // Read anew for each segment, so one pass can follow a whole chain. Segments AB, BC, CD,
        // DA give the indices 0, 1, 3, 5: DA adds nothing since A is tracked, so the first point
        // is not repeated at the end.
        const Vec3 last = points[static_cast<size_t>(polygon.back())];
        if (core::ApproxEqual(points[k], last) && !tracked(points[k + 1])) {
          tracker.push_back(points[k + 1]);
          polygon.push_back(static_cast<int32_t>(k + 1));
          appended = true;
        } else if (core::ApproxEqual(points[k + 1], last) && !tracked(points[k])) {
          tracker.push_back(points[k]);
          polygon.push_back(static_cast<int32_t>(k));
          appended = true;
        }
      }
    }
    out.points.insert(out.points.end(), polygon.begin(), polygon.end());
    // The running length closes this polygon and is where the next one begins.
    out.starts.push_back(static_cast<int32_t>(out.points.size()));
  }
  return out;
}

/// The slicer exactly as first written: the side of every corner asked of
/// GetSide, triangles appended one by one through CutterMeshSide, results
/// copied out. Mended like MeshCut (a crossing edge with no usable direction
/// uses t = 0). Expects a valid victim.
inline MeshCutter::CutResult ReferenceCut(const MeshCutter::CutterObject& victim,
                                          std::shared_ptr<const MeshCutter::CutterPlane> blade) {
  using MeshCutter::MeshCut;
  const MeshCutter::CutterMesh& mesh = victim.CutterMesh;
  MeshCut::MeshCutData data(mesh, blade);
  const bool hasWeights = mesh.HasBoneWeight();
  // The share of the way from `from` to `to` at which the blade is met: a hit 1 unit along an edge
  // 4 long gives 0.25.
  auto factor = [&](Vec3 from, Vec3 to) {
    const Vec3 dir = (to - from).Normalized();
    if (dir == Vec3::Zero()) return 0.0f;
    float distance = 0;
    blade->Raycast(from, dir, distance);
    float t = distance / (to - from).Magnitude();
    // Has to come before the clamp: NaN fails both comparisons there and would be returned as it
    // is.
    if (std::isnan(t)) return 0.0f;
    return t < 0 ? 0.0f : (t > 1 ? 1.0f : t);
  };
  // Both corners' bones by their shares, the four strongest scaled to the
  // blended total; zeros (or NaN) blend slot by slot.
  auto blend = [](const core::SkinWeight& l, const core::SkinWeight& r, float t) {
    // Example: l has bone 0 at 0.75 and bone 1 at 0.25, r has bone 1 at 1, t is 0.5. The shares
    // are 0.375 for bone 0 and 0.125 + 0.5 = 0.625 for bone 1, so bone 1 comes first in the
    // result.
    std::vector<std::pair<int32_t, float>> bones;
    float total = 0.0f;
    auto add = [&](int32_t bone, float w) {
      // Summed before the filter below, so a NaN weight still reaches the total and leads to the
      // slot by slot blend.
      total += w;
      if (!(w > 0.0f)) return;
      for (auto& [b, sum] : bones)
        if (b == bone) {
          sum += w;
          return;
        }
      bones.emplace_back(bone, w);
    };
    for (size_t k = 0; k < 4; ++k) add(l.boneIndex[k], l.weight[k] * (1.0f - t));
    for (size_t k = 0; k < 4; ++k) add(r.boneIndex[k], r.weight[k] * t);
    core::SkinWeight w = l;
    if (bones.empty() || !std::isfinite(total)) {
      // The bone indices stay those of l here, whatever bones r names.
      for (size_t k = 0; k < 4; ++k) w.weight[k] = l.weight[k] + (r.weight[k] - l.weight[k]) * t;
      return w;
    }
    // Stable, so equal shares keep their order of arrival, l's bones before r's, and which one
    // falls out of the four is fixed.
    std::stable_sort(bones.begin(), bones.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (bones.size() > 4) bones.resize(4);
    float kept = 0.0f;
    for (const auto& [b, sum] : bones) kept += sum;
    w = core::SkinWeight{};
    for (size_t k = 0; k < bones.size(); ++k) {
      w.boneIndex[k] = bones[k].first;
      // Five bones at 0.2 each lose one: kept is 0.8, total 1, and the four left get 0.25 each.
      w.weight[k] = bones[k].second * (total / kept);
    }
    return w;
  };
  auto cutFace = [&](int submesh, const bool sides[3], int i1, int i2, int i3) {
    // Slot 0 holds the first corner found on a side and slot 1 the last. With corners 1 and 3 on
    // the left, lp is {1, 3} and rp is {2, 2}. Both sides must have a corner, or zeros would be
    // blended in.
    Vec3 lp[2]{}, ln[2]{}, rp[2]{}, rn[2]{};
    Vec2 lu[2]{}, ru[2]{};
    core::SkinWeight lw[2]{}, rw[2]{};
    bool didL = false, didR = false;
    const int idx[3] = {i1, i2, i3};
    for (int k = 0; k < 3; ++k) {
      const auto p = static_cast<size_t>(idx[k]);
      const core::SkinWeight w = hasWeights ? mesh.BoneWeights[p] : core::SkinWeight{};
      if (sides[k]) {
        if (!didL) {
          lp[0] = mesh.Vertices[p];
          ln[0] = mesh.Normals[p];
          lu[0] = mesh.UVs[p];
          lw[0] = w;
          didL = true;
        }
        lp[1] = mesh.Vertices[p];
        ln[1] = mesh.Normals[p];
        lu[1] = mesh.UVs[p];
        lw[1] = w;
      } else {
        if (!didR) {
          rp[0] = mesh.Vertices[p];
          rn[0] = mesh.Normals[p];
          ru[0] = mesh.UVs[p];
          rw[0] = w;
          didR = true;
        }
        rp[1] = mesh.Vertices[p];
        rn[1] = mesh.Normals[p];
        ru[1] = mesh.UVs[p];
        rw[1] = w;
      }
    }
    const float t1 = factor(lp[0], rp[0]);
    core::SkinWeight w1{}, w2{};
    // Weights are pushed in step with NewVertices, v1 before v2, so the two lists stay parallel
    // and each cut triangle leaves one pair of neighbouring points, the segment layout the tracing
    // reads.
    if (hasWeights) data.NewBoneWeights.push_back(w1 = blend(lw[0], rw[0], t1));
    const Vec3 v1 = Vec3::Lerp(lp[0], rp[0], t1);
    data.NewVertices.push_back(v1);
    const float t2 = factor(lp[1], rp[1]);
    if (hasWeights) data.NewBoneWeights.push_back(w2 = blend(lw[1], rw[1], t2));
    const Vec3 v2 = Vec3::Lerp(lp[1], rp[1], t2);
    data.NewVertices.push_back(v2);
    const Vec3 n1 = Vec3::Lerp(ln[0], rn[0], t1), n2 = Vec3::Lerp(ln[1], rn[1], t2);
    const Vec2 u1 = Vec2::Lerp(lu[0], ru[0], t1), u2 = Vec2::Lerp(lu[1], ru[1], t2);
    // The left part is the quad lp[0], lp[1], v2, v1, split along lp[0]-v2. The two triangles list
    // their corners in opposite senses, so the listed order alone does not give them one facing.
    data.LeftSide.AddTriangle({lp[0], v1, v2}, {ln[0], n1, n2}, {lu[0], u1, u2}, {lw[0], w1, w2}, n1, submesh);
    // With a single corner on this side, lp[0] and lp[1] are the same and this triangle is passed
    // on with two equal corners.
    data.LeftSide.AddTriangle({lp[0], lp[1], v2}, {ln[0], ln[1], n2}, {lu[0], lu[1], u2}, {lw[0], lw[1], w2}, n2,
                              submesh);
    data.RightSide.AddTriangle({rp[0], v1, v2}, {rn[0], n1, n2}, {ru[0], u1, u2}, {rw[0], w1, w2}, n1, submesh);
    data.RightSide.AddTriangle({rp[0], rp[1], v2}, {rn[0], rn[1], n2}, {ru[0], ru[1], u2}, {rw[0], rw[1], w2}, n2,
                               submesh);
  };
  for (int i = 0; i < mesh.SubMeshCount(); ++i) {
    const std::vector<int32_t>& indices = mesh.GetIndices(i);
    // Both sides get an entry for each submesh, even if no triangle lands there, so submesh i
    // means the same in the victim and in both pieces.
    data.LeftSide.SubIndices.emplace_back();
    data.RightSide.SubIndices.emplace_back();
    for (size_t j = 0; j < indices.size(); j += 3) {
      const int p1 = indices[j], p2 = indices[j + 1], p3 = indices[j + 2];
      const bool sides[3] = {blade->GetSide(mesh.Vertices[static_cast<size_t>(p1)]),
                             blade->GetSide(mesh.Vertices[static_cast<size_t>(p2)]),
                             blade->GetSide(mesh.Vertices[static_cast<size_t>(p3)])};
      if (sides[0] == sides[1] && sides[1] == sides[2]) {
        (sides[0] ? data.LeftSide : data.RightSide).AddTriangle(p1, p2, p3, i);
      } else {
        cutFace(i, sides, p1, p2, p3);
      }
    }
  }
  // The blade missed: all triangles went to one side, and there is nothing to cap.
  if (data.LeftSide.Vertices.empty() || data.RightSide.Vertices.empty()) return std::nullopt;
  // One more submesh, last in each piece, for the cap; a victim with two submeshes gives pieces
  // with three.
  data.LeftSide.SubIndices.emplace_back();
  data.RightSide.SubIndices.emplace_back();
  MeshCut::Capping(data);
  // std::in_place makes the optional hold a value at once; a default one would be empty and could
  // not be written through below.
  MeshCutter::CutResult result(std::in_place);
  for (size_t side = 0; side < 2; ++side) {
    // Piece 0 is the side where GetSide is true, piece 1 the other.
    const MeshCutter::CutterMeshSide& s = side == 0 ? data.LeftSide : data.RightSide;
    MeshCutter::CutterMesh& r = (*result)[side];
    r.Vertices = s.Vertices;
    r.Triangles = s.Triangles;
    r.Normals = s.Normals;
    r.UVs = s.UVs;
    r.BoneWeights = s.BoneWeights;
    r.SetIndices(s.SubIndices);
  }
  return result;
}

inline double SignedVolume(const std::vector<Vec3>& vertices, const std::vector<int32_t>& triangles) {
  // Adds a · (b × c) / 6, the signed tetrahedron of each triangle with the origin. Corners
  // (1,0,0), (0,1,0), (0,0,1) give 1/6, and swapping two gives -1/6. Only for a closed surface is
  // the sum independent of where the origin lies.
  double volume = 0.0;
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const Vec3 a = vertices[static_cast<size_t>(triangles[t])], b = vertices[static_cast<size_t>(triangles[t + 1])],
               c = vertices[static_cast<size_t>(triangles[t + 2])];
    volume +=
        (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) + double(a.y) * (double(b.z) * c.x - double(b.x) * c.z) +
         double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
        6.0;
  }
  return volume;
}

/// True if, with vertices welded by exact position and triangles with two
/// equal corners dropped, every edge is shared by exactly two triangles (and,
/// when `oriented`, once in each direction).
inline ::testing::AssertionResult IsClosed(const std::vector<Vec3>& vertices, const std::vector<int32_t>& triangles,
                                           bool oriented) {
  std::map<std::array<float, 3>, int> ids;
  auto id = [&](int32_t v) {
    const Vec3 p = vertices[static_cast<size_t>(v)];
    // The size is read before the insertion, so new positions are numbered 0, 1, 2 and so on.
    // Positions one float step apart stay separate.
    return ids.try_emplace({p.x, p.y, p.z}, static_cast<int>(ids.size())).first->second;
  };
  std::map<std::pair<int, int>, int> directed;
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const int a = id(triangles[t]), b = id(triangles[t + 1]), c = id(triangles[t + 2]);
    // A triangle a, a, b would count a-b once each way on top of its real neighbours and make a
    // closed mesh look open.
    if (a == b || b == c || a == c) continue;
    ++directed[{a, b}];
    ++directed[{b, c}];
    ++directed[{c, a}];
  }
  for (const auto& [edge, count] : directed) {
    const auto back = directed.find({edge.second, edge.first});
    const int reverse = back == directed.end() ? 0 : back->second;
    // An open edge gives 1 + 0 and fails. Two neighbours wound against each other give 2 + 0,
    // which passes unless `oriented`. An empty triangle list counts as closed.
    if (count + reverse != 2 || (oriented && count != 1))
      return ::testing::AssertionFailure() << "edge " << edge.first << "-" << edge.second << " used " << count
                                           << " times forward and " << reverse << " times back";
  }
  return ::testing::AssertionSuccess();
}

/// Triangles of zero area up to float rounding (twice the area at most 1e-7
/// of the longest edge squared), two equal corners included.
inline size_t ZeroAreaTriangles(const std::vector<Vec3>& vertices, const std::vector<int32_t>& triangles) {
  size_t flat = 0;
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const Vec3 a = vertices[static_cast<size_t>(triangles[t])], b = vertices[static_cast<size_t>(triangles[t + 1])],
               c = vertices[static_cast<size_t>(triangles[t + 2])];
    const double e1x = double(b.x) - a.x, e1y = double(b.y) - a.y, e1z = double(b.z) - a.z;
    const double e2x = double(c.x) - a.x, e2y = double(c.y) - a.y, e2z = double(c.z) - a.z;
    const double cx = e1y * e2z - e1z * e2y, cy = e1z * e2x - e1x * e2z, cz = e1x * e2y - e1y * e2x;
    const double e3x = e2x - e1x, e3y = e2y - e1y, e3z = e2z - e1z;
    const double longest = std::max(
        {e1x * e1x + e1y * e1y + e1z * e1z, e2x * e2x + e2y * e2y + e2z * e2z, e3x * e3x + e3y * e3y + e3z * e3z});
    // The length of the cross product is twice the area, and the bound scales with the triangle: a
    // longest edge of 1 with a height of 1e-8 is flat, with 1e-6 it is not. Equality counts, so
    // three equal corners (0 <= 0) are flat too.
    flat += std::sqrt(cx * cx + cy * cy + cz * cz) <= 1e-7 * longest;
  }
  return flat;
}

}  // namespace cuttest
