/*
 * Checks how a mesh component is shattered into fragment objects, with a fresh TestWorld for each
 * scene. Slab builds the common target, a subdivided unit cube moved off the world origin, and the
 * tests then read the fragment list and its root back from the tool. Names, parents, materials,
 * positions and summed volumes are compared with what the slab's transform implies. WorldPieces
 * flattens the fragments to world space so that two slabs can be matched vertex by vertex, which
 * works only if both were cut from the same random sites.
 */
#include <gtest/gtest.h>

#include "core/engine/Engine.h"
#include "core/math/Random.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "cutting/ProceduralMesh.h"
#include "platform/shatter/MeshShatter.h"
#include "platform/shatter/VoronoiShatter.h"
#include "tests/support/TestWorld.h"

namespace {

using core::Vec3;

// The position is away from the origin, so a mix-up between a fragment's local and world position
// shows up as a failed check instead of cancelling out.
core::SceneObject& Slab(const std::shared_ptr<core::Material>& material) {
  core::SceneObject& o = core::CreateObject("Slab");
  o.transform().SetPosition({3.0f, 1.0f, -2.0f});
  auto mesh = std::make_shared<core::MeshData>(MeshCutter::ProceduralMesh::Cube(1.0f, 2));
  mesh->RecalculateBounds();
  o.AddComponent<core::MeshFilter>().SetSharedMesh(mesh);
  o.AddComponent<core::MeshRenderer>().SetSharedMaterials({material});
  return o;
}

// The centre of the box around a mesh's vertices, worked out here rather
// than read from the mesh's cached bounds.
Vec3 VertexBoxCentre(const core::MeshData& mesh) {
  // The box starts inside out, so the first vertex replaces both corners. A mesh without vertices
  // would give infinity minus infinity, a NaN that fails the callers' less-than checks.
  Vec3 lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
  for (const Vec3& v : mesh.vertices) {
    lo = Vec3::Min(lo, v);
    hi = Vec3::Max(hi, v);
  }
  return (lo + hi) * 0.5f;
}

// At any scale (mirroring ones too) each fragment object sits at its piece's
// centre, inside the slab, and the pieces fill it.
TEST(MeshShatter, FragmentsAreChildrenOfASiblingRootAtTheirCentres) {
  // The third scale has a negative x and so mirrors the slab, which is why the limits below take
  // absolute values.
  const Vec3 scales[] = {{1.0f, 1.0f, 1.0f}, {3.0f, 0.3f, 2.0f}, {-2.0f, 1.0f, 1.5f}};
  for (const Vec3 scale : scales) {
    SCOPED_TRACE(testing::Message() << scale.x << " " << scale.y << " " << scale.z);
    testing_support::TestWorld world;
    auto stone = std::make_shared<core::Material>("Stone");
    core::SceneObject& slab = Slab(stone);
    slab.transform().SetLocalScale(scale);
    auto& tool = slab.AddComponent<shatter::MeshShatter>();
    tool.SetVoronoiFragmentAmount(12);
    tool.Fragment(shatter::FragmentMode::New);

    const std::vector<core::SceneObject*> fragments = tool.AllFragments();
    ASSERT_FALSE(fragments.empty());
    // Twelve is a ceiling and not an exact count, as a cell that misses the mesh gives no
    // fragment.
    ASSERT_LE(fragments.size(), 12u);
    core::SceneObject* root = tool.FragmentRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Name(), "Slab Fragments");
    EXPECT_EQ(root->transform().Parent(), nullptr);
    EXPECT_EQ(root->transform().Position(), slab.transform().Position());
    double volume = 0.0;
    for (size_t k = 0; k < fragments.size(); ++k) {
      core::SceneObject& f = *fragments[k];
      EXPECT_EQ(f.Name(), "Slab Fragment " + std::to_string(k));
      EXPECT_EQ(f.transform().Parent(), &root->transform());
      const auto& mesh = f.RequireComponent<core::MeshFilter>().sharedMesh();
      // The mesh lies around the object's origin, so the object's world
      // position is the piece's centre, inside the scaled slab.
      EXPECT_LT(VertexBoxCentre(*mesh).Magnitude(), 1e-5f) << f.Name();
      // The cached bounds must describe the vertices as they are now, after they were moved around
      // the piece's own centre.
      EXPECT_LT((mesh->GetBounds().center - VertexBoxCentre(*mesh)).Magnitude(), 1e-6f) << f.Name();
      // The slab isn't rotated here, so this difference lies along its own axes and can be held
      // against half its scaled size, such as 0.15 in y for a scale of 0.3.
      const Vec3 local = f.transform().Position() - slab.transform().Position();
      EXPECT_LE(std::abs(local.x), 0.5f * std::abs(scale.x)) << f.Name();
      EXPECT_LE(std::abs(local.y), 0.5f * std::abs(scale.y)) << f.Name();
      EXPECT_LE(std::abs(local.z), 0.5f * std::abs(scale.z)) << f.Name();
      const auto& materials = f.RequireComponent<core::MeshRenderer>().sharedMaterials();
      // Slot 0 keeps the slab's own material and slot 1 is for the cut faces. The size is asserted
      // first because both slots are indexed next.
      ASSERT_EQ(materials.size(), 2u);
      EXPECT_EQ(materials[0], stone);
      ASSERT_NE(materials[1], nullptr);
      EXPECT_EQ(materials[1]->Name(), "Inside");
      volume += shatter::SignedVolume(*mesh);
    }
    // The expected volumes are 1, 1.8 and 3. The sum is of signed volumes, so a piece wound inward
    // would subtract from it.
    EXPECT_NEAR(volume, std::abs(scale.x * scale.y * scale.z), 1e-5);
  }
}

TEST(MeshShatter, DeleteAllFragmentsAndReuse) {
  testing_support::TestWorld world;
  core::SceneObject& slab = Slab(std::make_shared<core::Material>("Stone"));
  auto& tool = slab.AddComponent<shatter::MeshShatter>();
  tool.SetVoronoiFragmentAmount(6);
  tool.Fragment();
  const std::vector<core::SceneObject*> first = tool.AllFragments();
  ASSERT_FALSE(first.empty());
  tool.Fragment(shatter::FragmentMode::Reuse);
  // Comparing the vectors compares addresses, so reuse has to hand back the same objects in the
  // same order, not equal copies.
  EXPECT_EQ(tool.AllFragments(), first);

  tool.DeleteAllFragments();
  EXPECT_TRUE(tool.AllFragments().empty());
  EXPECT_EQ(tool.FragmentRoot(), nullptr);
  // No world step runs between the deletion and this lookup, so the root must be out of reach by
  // name at once.
  EXPECT_EQ(core::Find("Slab Fragments"), nullptr);
  tool.Fragment(shatter::FragmentMode::New);
  EXPECT_FALSE(tool.AllFragments().empty());

  // A fragment destroyed in play leaves the list.
  const size_t before = tool.AllFragments().size();
  // Kept only to compare addresses afterwards; it must not be dereferenced once the object is
  // destroyed.
  core::SceneObject* gone = tool.AllFragments().front();
  core::Destroy(*gone);
  world.Step();
  EXPECT_EQ(tool.AllFragments().size() + 1, before);
  for (core::SceneObject* f : tool.AllFragments()) EXPECT_NE(f, gone);
}

// World-space vertices and normals of each fragment, in fragment order.
struct WorldPiece {
  std::vector<Vec3> vertices;
  std::vector<Vec3> normals;
};

std::vector<WorldPiece> WorldPieces(const shatter::MeshShatter& tool) {
  std::vector<WorldPiece> out;
  for (core::SceneObject* f : tool.AllFragments()) {
    const core::MeshData& mesh = *f->RequireComponent<core::MeshFilter>().sharedMesh();
    const core::Mat4 toWorld = f->transform().LocalToWorldMatrix();
    // Normals go through the inverse transpose, since under a non-uniform scale the plain matrix
    // would tilt them off their faces. The result is normalised because this matrix changes
    // lengths too.
    const core::Mat4 normalToWorld = toWorld.Inverse().Transpose();
    WorldPiece piece;
    for (Vec3 v : mesh.vertices) piece.vertices.push_back(toWorld.MultiplyPoint3x4(v));
    for (Vec3 n : mesh.normals) piece.normals.push_back(normalToWorld.MultiplyVector(n).Normalized());
    out.push_back(std::move(piece));
  }
  return out;
}

// A rotating fragment under a non-uniform scale is drawn sheared while its
// body is not, so the target's scale goes into the vertices: the pieces must
// land where a scaled unit slab's pieces land, with unit scale throughout.
TEST(MeshShatter, ScaleIsBakedIntoFragmentVertices) {
  const Vec3 scales[] = {{3.0f, 0.3f, 2.0f}, {-2.0f, 1.0f, 1.5f}};
  for (const Vec3 scale : scales) {
    SCOPED_TRACE(testing::Message() << scale.x << " " << scale.y << " " << scale.z);
    testing_support::TestWorld world;
    auto stone = std::make_shared<core::Material>("Stone");
    const core::Quat turn = core::Quat::Euler(20.0f, 35.0f, -10.0f);

    // The reference: the same pieces of an unscaled slab (same sites), taken
    // to world space through the scaled slab's full transform.
    core::SceneObject& plain = Slab(stone);
    plain.transform().SetRotation(turn);
    auto& plainTool = plain.AddComponent<shatter::MeshShatter>();
    plainTool.SetVoronoiFragmentAmount(9);
    // The same seed is set again just before the second slab is cut, so both draw the same nine
    // sites. Any other random draw between a seeding and its Fragment call would break the pairing
    // of pieces.
    core::Random::InitState(7);
    plainTool.Fragment();

    core::SceneObject& slab = Slab(stone);
    slab.transform().SetRotation(turn);
    slab.transform().SetLocalScale(scale);
    auto& tool = slab.AddComponent<shatter::MeshShatter>();
    tool.SetVoronoiFragmentAmount(9);
    core::Random::InitState(7);
    tool.Fragment();

    // Takes a world point back into the plain slab's local space and out through the scaled slab.
    // Both share position and rotation, so only the scale differs: a local x of 0.5 ends up 1.5
    // from the centre when x is scaled by 3.
    const core::Mat4 plainToScaled = slab.transform().LocalToWorldMatrix() * plain.transform().WorldToLocalMatrix();
    const core::Mat4 normalToScaled = plainToScaled.Inverse().Transpose();
    const std::vector<WorldPiece> expected = WorldPieces(plainTool);
    const std::vector<WorldPiece> actual = WorldPieces(tool);
    ASSERT_EQ(actual.size(), expected.size());
    ASSERT_FALSE(actual.empty());
    EXPECT_EQ(tool.FragmentRoot()->transform().LocalScale(), Vec3::One());
    EXPECT_EQ(tool.FragmentRoot()->transform().Rotation(), slab.transform().Rotation());
    double volume = 0.0;
    for (size_t k = 0; k < actual.size(); ++k) {
      core::SceneObject& f = *tool.AllFragments()[k];
      EXPECT_EQ(f.transform().LocalScale(), Vec3::One());
      EXPECT_LT((f.transform().LossyScale() - Vec3::One()).Magnitude(), 1e-5f);
      // Vertices are paired by index below, so the scale may change neither their number nor their
      // order.
      ASSERT_EQ(actual[k].vertices.size(), expected[k].vertices.size());
      for (size_t i = 0; i < actual[k].vertices.size(); ++i)
        EXPECT_LT((actual[k].vertices[i] - plainToScaled.MultiplyPoint3x4(expected[k].vertices[i])).Magnitude(), 1e-4f)
            << "fragment " << k << " vertex " << i;
      ASSERT_EQ(actual[k].normals.size(), expected[k].normals.size());
      for (size_t i = 0; i < actual[k].normals.size(); ++i) {
        // With x scaled by -2 a normal along +x maps to -x, which still points outward because its
        // face has changed sides as well.
        const Vec3 want = normalToScaled.MultiplyVector(expected[k].normals[i]).Normalized();
        EXPECT_LT((actual[k].normals[i] - want).Magnitude(), 1e-4f) << "fragment " << k << " normal " << i;
      }
      // Faces still wind outward when the scale mirrors.
      volume += shatter::SignedVolume(*f.RequireComponent<core::MeshFilter>().sharedMesh());
    }
    EXPECT_NEAR(volume, std::abs(scale.x * scale.y * scale.z), 1e-3);
  }
}

// If the scale still sat on a parent, an edge 3 long along x would measure only 0.3 after a
// quarter turn about z, because y is scaled by 0.3.
TEST(MeshShatter, TurnedFragmentKeepsItsEdgeLengths) {
  testing_support::TestWorld world;
  core::SceneObject& slab = Slab(std::make_shared<core::Material>("Stone"));
  slab.transform().SetLocalScale({3.0f, 0.3f, 2.0f});
  auto& tool = slab.AddComponent<shatter::MeshShatter>();
  tool.SetVoronoiFragmentAmount(8);
  tool.Fragment();
  ASSERT_FALSE(tool.AllFragments().empty());
  for (core::SceneObject* f : tool.AllFragments()) {
    const core::MeshData& mesh = *f->RequireComponent<core::MeshFilter>().sharedMesh();
    const std::vector<int32_t> triangles = mesh.AllTriangles();
    // Reads the fragment's current transform at each call, so calling it before and after the turn
    // gives lengths in the same order, three per triangle.
    auto edges = [&] {
      std::vector<float> lengths;
      for (size_t t = 0; t + 2 < triangles.size(); t += 3)
        for (int e = 0; e < 3; ++e)
          lengths.push_back(Vec3::Distance(
              f->transform().TransformPoint(mesh.vertices[static_cast<size_t>(triangles[t + e])]),
              f->transform().TransformPoint(mesh.vertices[static_cast<size_t>(triangles[t + (e + 1) % 3])])));
      return lengths;
    };
    const std::vector<float> before = edges();
    // Multiplying from the left turns the fragment about the world's z axis, whatever its own
    // rotation is.
    f->transform().SetRotation(core::Quat::AngleAxis(90.0f, Vec3(0.0f, 0.0f, 1.0f)) * f->transform().Rotation());
    const std::vector<float> after = edges();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-4f) << f->Name() << " edge " << i;
  }
}

TEST(MeshShatter, NoMeshIsASceneFault) {
  testing_support::TestWorld world;
  core::SceneObject& empty = core::CreateObject("Empty");
  auto& tool = empty.AddComponent<shatter::MeshShatter>();
  EXPECT_THROW(tool.Fragment(), core::MissingReferenceError);
  // The failed call must leave no fragments behind in the list.
  EXPECT_TRUE(tool.AllFragments().empty());
}

}  // namespace
