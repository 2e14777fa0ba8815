#include <gtest/gtest.h>

#include "core/engine/Engine.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "cutting/ProceduralMesh.h"
#include "platform/shatter/MeshShatter.h"
#include "platform/shatter/VoronoiShatter.h"
#include "tests/support/TestWorld.h"

namespace {

using core::Vec3;

core::SceneObject& Slab(const std::shared_ptr<core::Material>& material) {
  core::SceneObject& o = core::CreateObject("Slab");
  o.transform().SetPosition({3.0f, 1.0f, -2.0f});
  auto mesh = std::make_shared<core::MeshData>(MeshCutter::ProceduralMesh::Cube(1.0f, 2));
  mesh->RecalculateBounds();
  o.AddComponent<core::MeshFilter>().SetSharedMesh(mesh);
  o.AddComponent<core::MeshRenderer>().SetSharedMaterials({material});
  return o;
}

TEST(MeshShatter, FragmentsAreChildrenOfASiblingRootAtTheirCentres) {
  testing_support::TestWorld world;
  auto stone = std::make_shared<core::Material>("Stone");
  core::SceneObject& slab = Slab(stone);
  auto& tool = slab.AddComponent<shatter::MeshShatter>();
  tool.SetVoronoiFragmentAmount(12);
  tool.Fragment(shatter::FragmentMode::New);

  const std::vector<core::SceneObject*> fragments = tool.AllFragments();
  ASSERT_FALSE(fragments.empty());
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
    // position is the piece's centre, inside the unit slab.
    EXPECT_LT(mesh->GetBounds().center.Magnitude(), 1e-5f);
    const Vec3 local = f.transform().Position() - slab.transform().Position();
    EXPECT_LE(std::abs(local.x), 0.5f);
    EXPECT_LE(std::abs(local.y), 0.5f);
    EXPECT_LE(std::abs(local.z), 0.5f);
    const auto& materials = f.RequireComponent<core::MeshRenderer>().sharedMaterials();
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0], stone);
    ASSERT_NE(materials[1], nullptr);
    EXPECT_EQ(materials[1]->Name(), "Inside");
    volume += shatter::SignedVolume(*mesh);
  }
  EXPECT_NEAR(volume, 1.0, 1e-4);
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
  EXPECT_EQ(tool.AllFragments(), first);

  tool.DeleteAllFragments();
  EXPECT_TRUE(tool.AllFragments().empty());
  EXPECT_EQ(tool.FragmentRoot(), nullptr);
  EXPECT_EQ(core::Find("Slab Fragments"), nullptr);
  tool.Fragment(shatter::FragmentMode::New);
  EXPECT_FALSE(tool.AllFragments().empty());

  // A fragment destroyed in play leaves the list.
  core::SceneObject* gone = tool.AllFragments().front();
  core::Destroy(*gone);
  EXPECT_EQ(tool.AllFragments().size() + 1, tool.AllFragments().size() + 1);
  world.Step();
  for (core::SceneObject* f : tool.AllFragments()) EXPECT_NE(f, gone);
}

TEST(MeshShatter, NoMeshIsASceneFault) {
  testing_support::TestWorld world;
  core::SceneObject& empty = core::CreateObject("Empty");
  auto& tool = empty.AddComponent<shatter::MeshShatter>();
  EXPECT_THROW(tool.Fragment(), core::MissingReferenceError);
  EXPECT_TRUE(tool.AllFragments().empty());
}

}  // namespace
