// The threaded slicer against the one-thread one: on victims large enough to
// be sliced in chunks, every thread count gives the same pieces, byte for
// byte, and the same errors.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "CutTestSupport.h"
#include "core/log/Log.h"
#include "cutting/MeshCut.h"
#include "cutting/ProceduralMesh.h"

namespace {

using core::Vec3;
using MeshCutter::CapMode;
using MeshCutter::CapReport;
using MeshCutter::CutResult;
using MeshCutter::CutterMesh;
using MeshCutter::MeshCut;
namespace procedural = MeshCutter::ProceduralMesh;

// Compares raw bytes rather than values, so it is stricter than ==: 0.0 and -0.0 count as
// different, while two NaNs with the same bits count as equal.
template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  // The sizes are compared first so memcmp stays inside both buffers, and the empty case returns
  // early because data() of an empty vector may be null.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// The array checks are EXPECTs, so one run reports each array that differs. A failed ASSERT in
// here returns from this helper only; the calling test carries on with its next check.
void ExpectSamePiece(const CutterMesh& a, const CutterMesh& b, const std::string& what) {
  EXPECT_TRUE(SameBytes(a.Vertices, b.Vertices)) << what << ": vertices";
  EXPECT_TRUE(SameBytes(a.Normals, b.Normals)) << what << ": normals";
  EXPECT_TRUE(SameBytes(a.UVs, b.UVs)) << what << ": uvs";
  EXPECT_TRUE(SameBytes(a.BoneWeights, b.BoneWeights)) << what << ": skin weights";
  EXPECT_TRUE(SameBytes(a.Triangles, b.Triangles)) << what << ": triangles";
  // Has to stop the helper on a mismatch, because the loop below indexes b's submeshes by a's
  // count.
  ASSERT_EQ(a.SubMeshCount(), b.SubMeshCount()) << what;
  for (int s = 0; s < a.SubMeshCount(); ++s)
    EXPECT_TRUE(SameBytes(a.GetIndices(s), b.GetIndices(s))) << what << ": submesh " << s;
}

// Two cubes of 120k triangles each, one on top of the other, meeting at y = 0:
// grid vertices on the plane y = 0, and faces on it facing either way.
core::MeshData StackedCubes() {
  // Six faces of 100 x 100 cells with two triangles each make the 120,000 triangles; shifting the
  // copies by -1 and +1 puts the touching faces at y = 0.
  core::MeshData cube = procedural::Cube(2.0f, 100);
  core::MeshData out("stacked");
  std::vector<int32_t> indices;
  for (float dy : {-1.0f, 1.0f}) {
    // Taken before this copy's vertices are appended, so its indices can be shifted onto them.
    // Without the shift the second cube's triangles would refer to the first cube.
    const auto base = static_cast<int32_t>(out.vertices.size());
    for (size_t v = 0; v < cube.vertices.size(); ++v) {
      out.vertices.push_back(cube.vertices[v] + Vec3(0, dy, 0));
      out.normals.push_back(cube.normals[v]);
      out.uv.push_back(cube.uv[v]);
    }
    for (int32_t i : cube.GetTriangles(0)) indices.push_back(base + i);
  }
  // Both cubes go into submesh 0. Vertices at the seam are present once per cube, not shared.
  out.SetTriangles(std::move(indices), 0);
  return out;
}

// Tall cells: a plane a little more than the weld distance under a row of
// vertices cuts the edges below each one at points closer together than the
// weld distance, which welding then moves.
core::MeshData Stretched(core::MeshData mesh, float yScale) {
  // Normals stay as they are, which suits the cubes: their faces lie along the axes, so scaling y
  // does not turn them. A cell of height 0.02 becomes 0.2 at a scale of 10.
  for (Vec3& v : mesh.vertices) v.y *= yScale;
  return mesh;
}

// Has skin weights and several index lists, so the comparison covers both. The bad-victim cases
// edit submeshes 1 and 2 by number and so depend on there being three.
core::MeshData SkinnedSphereInSubmeshes() {
  core::MeshData sphere = procedural::CubeSphere(1.0f, 130);  // 202.8k triangles
  procedural::AddHeightSkinWeights(sphere, 4);
  procedural::SplitSubmeshes(sphere, 3);
  return sphere;
}

// Takes the one-thread result once per victim and cap mode, then holds 2, 3 and 8 threads to it,
// comparing both pieces and the loop and hole counts of the cap report.
TEST(ParallelSlice, EveryThreadCountGivesTheOneThreadPieces) {
  const core::ScopedStderrLog quiet(false);
  struct Case {
    const char* name;
    core::MeshData mesh;
    Vec3 point, normal;
  };
  const Case cases[] = {
      {"skinned sphere in three submeshes, tilted", SkinnedSphereInSubmeshes(), {0.1f, 0.2f, 0.05f}, {0.2f, 1, 0.3f}},
      {"stacked cubes, plane through the faces they share", StackedCubes(), {0, 0, 0}, {0, 1, 0}},
      {"stacked cubes, plane through a row of grid vertices", StackedCubes(), {0, 0, 0}, {1, 0, 0}},
      {"stretched cubes, plane just under a row of vertices",
       Stretched(StackedCubes(), 10.0f),
       {0, -1e-4f, 0},
       {0, 1, 0}},
  };
  for (const Case& c : cases) {
    // Summed over the submeshes, since the threshold is checked against the whole victim. A
    // smaller mesh would let the comparisons pass without testing the chunked path.
    size_t triangles = 0;
    for (int s = 0; s < c.mesh.SubMeshCount(); ++s) triangles += c.mesh.GetTriangles(s).size() / 3;
    ASSERT_GE(triangles, MeshCut::kParallelTriangles) << c.name << ": too small to be sliced in chunks";
    const MeshCutter::CutterObject victim = cuttest::Victim(c.mesh);
    const auto plane = cuttest::Plane(c.point, c.normal);
    for (CapMode mode : {CapMode::Fan, CapMode::Exact}) {
      CapReport oneReport;
      const CutResult one = MeshCut(1).Cut(victim, plane, mode, nullptr, &oneReport);
      ASSERT_TRUE(one.has_value()) << c.name;
      for (int threads : {2, 3, 8}) {
        const std::string what = std::string(c.name) + (mode == CapMode::Exact ? ", exact" : ", fan") + ", " +
                                 std::to_string(threads) + " threads";
        CapReport report;
        const CutResult many = MeshCut(threads).Cut(victim, plane, mode, nullptr, &report);
        // Both results are dereferenced below, so a cut without pieces must end the test here.
        ASSERT_TRUE(many.has_value()) << what;
        ExpectSamePiece((*one)[0], (*many)[0], what + ", left");
        ExpectSamePiece((*one)[1], (*many)[1], what + ", right");
        EXPECT_EQ(oneReport.loops, report.loops) << what;
        EXPECT_EQ(oneReport.holes, report.holes) << what;
      }
    }
  }
}

TEST(ParallelSlice, AllOnOneSideGivesNoPiecesOnAnyThreadCount) {
  const core::ScopedStderrLog quiet(false);
  const MeshCutter::CutterObject victim = cuttest::Victim(SkinnedSphereInSubmeshes());
  // The sphere has radius 1, so the plane at y = 5 lies wholly above it. The expected outcome is
  // an empty result, not an exception.
  const auto plane = cuttest::Plane({0, 5, 0}, {0, 1, 0});
  EXPECT_FALSE(MeshCut(1).Cut(victim, plane, CapMode::Exact).has_value());
  EXPECT_FALSE(MeshCut(4).Cut(victim, plane, CapMode::Exact).has_value());
}

// What the one-thread path throws, and with which message.
std::string ErrorOf(const MeshCut& cut, const MeshCutter::CutterObject& victim) {
  try {
    cut.Cut(victim, cuttest::Plane({0, 0, 0}, {0, 1, 0}), CapMode::Exact);
  } catch (const std::out_of_range& e) {
    // The exception's type goes in front of its message, so comparing two strings checks both.
    // Other exception types are not caught and fail the test.
    return std::string("out_of_range: ") + e.what();
  } catch (const std::invalid_argument& e) {
    return std::string("invalid_argument: ") + e.what();
  }
  // Also returned when the cut yields no pieces, as the result itself is not looked at.
  return "no error";
}

TEST(ParallelSlice, BadVictimsThrowAsOnOneThread) {
  const core::ScopedStderrLog quiet(false);
  const core::MeshData sphere = SkinnedSphereInSubmeshes();
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*spoil)(CutterMesh&);
  };
  const Case cases[] = {
      {"index past the vertices in the last chunk",
       [](CutterMesh& m) {
         std::vector<std::vector<int32_t>> lists;
         for (int s = 0; s < m.SubMeshCount(); ++s) lists.push_back(m.GetIndices(s));
         // The vertex count is one more than the last valid index, and it sits in the final
         // triangle of the last submesh.
         lists[2][lists[2].size() - 2] = static_cast<int32_t>(m.Vertices.size());
         // A second bad index, in an earlier submesh and with another value: with two faults
         // present, both thread counts must still report the same error.
         lists[1][7] = -1;
         m.SetIndices(std::move(lists));
       }},
      {"index past the skin weights", [](CutterMesh& m) { m.BoneWeights.resize(m.BoneWeights.size() / 2); }},
      {"index count not a multiple of three in a later submesh",
       [](CutterMesh& m) {
         std::vector<std::vector<int32_t>> lists;
         for (int s = 0; s < m.SubMeshCount(); ++s) lists.push_back(m.GetIndices(s));
         // Index 0 names a real vertex, so only the list's length is wrong: 3n + 1 entries.
         lists[2].push_back(0);
         m.SetIndices(std::move(lists));
       }},
      {"non-finite position", [](CutterMesh& m) { m.Vertices[m.Vertices.size() - 3].y = std::nanf(""); }},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so one case's damage does not carry over into the next.
    MeshCutter::CutterObject victim = cuttest::Victim(sphere);
    c.spoil(victim.CutterMesh);
    const std::string one = ErrorOf(MeshCut(1), victim);
    // Without this check, two cuts that both succeed would compare equal and the case would pass.
    EXPECT_NE(one, "no error") << c.name;
    EXPECT_EQ(ErrorOf(MeshCut(6), victim), one) << c.name;
  }
}

}  // namespace
