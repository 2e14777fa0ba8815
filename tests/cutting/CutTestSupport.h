#pragma once

// Shared by the cutting suites: building victims, the reference tracing of
// cap polygons, and the checks of closed pieces.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "core/mesh/MeshData.h"
#include "cutting/CapTrace.h"
#include "cutting/CutterMesh.h"
#include "cutting/CutterObject.h"
#include "cutting/CutterPlane.h"

namespace cuttest {

using core::Vec2;
using core::Vec3;

inline std::shared_ptr<const MeshCutter::CutterPlane> Plane(Vec3 position, Vec3 normal) {
  return std::make_shared<const MeshCutter::CutterPlane>(position, normal);
}

inline MeshCutter::CutterObject Victim(core::MeshData mesh) {
  return MeshCutter::CutterObject(std::make_shared<const core::MeshData>(std::move(mesh)), {}, "victim", true);
}

/// A mesh of loose triangles: normals (0, 0, 1), uvs from x and y.
inline core::MeshData Triangles(const std::vector<Vec3>& corners) {
  core::MeshData mesh("triangles");
  std::vector<int32_t> indices;
  for (const Vec3& p : corners) {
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
  MeshCutter::CapPolygons out;
  std::vector<Vec3> tracker;
  auto tracked = [&](Vec3 p) {
    for (const Vec3& t : tracker)
      if (t == p) return true;
    return false;
  };
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    if (tracked(points[i])) continue;
    if (i + 1 >= n) continue;
    std::vector<int32_t> polygon = {static_cast<int32_t>(i), static_cast<int32_t>(i + 1)};
    tracker.push_back(points[i]);
    tracker.push_back(points[i + 1]);
    for (bool appended = true; appended;) {
      appended = false;
      for (size_t k = 0; k + 1 < n; k += 2) {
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
    out.starts.push_back(static_cast<int32_t>(out.points.size()));
  }
  return out;
}

inline double SignedVolume(const std::vector<Vec3>& vertices, const std::vector<int32_t>& triangles) {
  double volume = 0.0;
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const Vec3 a = vertices[static_cast<size_t>(triangles[t])], b = vertices[static_cast<size_t>(triangles[t + 1])],
               c = vertices[static_cast<size_t>(triangles[t + 2])];
    volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) +
               double(a.y) * (double(b.z) * c.x - double(b.x) * c.z) +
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
    return ids.try_emplace({p.x, p.y, p.z}, static_cast<int>(ids.size())).first->second;
  };
  std::map<std::pair<int, int>, int> directed;
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const int a = id(triangles[t]), b = id(triangles[t + 1]), c = id(triangles[t + 2]);
    if (a == b || b == c || a == c) continue;
    ++directed[{a, b}];
    ++directed[{b, c}];
    ++directed[{c, a}];
  }
  for (const auto& [edge, count] : directed) {
    const auto back = directed.find({edge.second, edge.first});
    const int reverse = back == directed.end() ? 0 : back->second;
    if (count + reverse != 2 || (oriented && count != 1))
      return ::testing::AssertionFailure() << "edge " << edge.first << "-" << edge.second << " used " << count
                                           << " times forward and " << reverse << " times back";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace cuttest
