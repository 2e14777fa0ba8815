/*
 * Checks who owns materials and meshes once renderers and filters use them, and also world bounds
 * and shader globals. The shared getters hand out what is assigned, while materials() and mesh()
 * swap in private copies on first use and return those same copies afterwards. The tests therefore
 * compare pointers as well as values, and write to a copy to see that the asset keeps its own
 * data. The order of calls matters, since reading materials() changes what sharedMaterials()
 * returns.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/engine/Engine.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/render/Shader.h"
#include "tests/core/render/RenderTestUtil.h"
#include "tests/support/TestWorld.h"

using namespace core;
using render_test::ExpectNear;
using testing_support::TestWorld;

namespace {

// Builds a new asset per call and starts _Destruction at 0, so a write that leaked from a copy
// back to the asset would show.
std::shared_ptr<Material> NamedMaterial(const std::string& name, Color c) {
  auto m = std::make_shared<Material>("Custom/Fade");
  m->SetName(name);
  m->SetColor(c);
  m->SetFloat("_Destruction", 0.0f);
  return m;
}

// The bits of i pick the sign on x, y and z: i = 5 gives (0.5, -0.5, 0.5). Only the face at z =
// -0.5 has triangles, though the corners span the whole cube.
std::shared_ptr<MeshData> UnitCube() {
  auto mesh = std::make_shared<MeshData>("cube");
  for (int i = 0; i < 8; ++i)
    mesh->vertices.push_back({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
  mesh->SetTriangles({0, 1, 2, 1, 3, 2}, 0);
  return mesh;
}

}  // namespace

TEST(Material, ParametersAndCopiesAreIndependent) {
  auto asset = NamedMaterial("Fade", Color::Red());
  EXPECT_TRUE(asset->HasProperty("_Destruction"));
  EXPECT_TRUE(asset->HasProperty("_Color"));
  EXPECT_FALSE(asset->HasProperty("_Glow"));
  // Reading a float that was not set gives 0 and doesn't throw.
  EXPECT_EQ(asset->GetFloat("_Glow"), 0.0f);

  Material copy(*asset);
  EXPECT_NE(copy.InstanceId(), asset->InstanceId());
  copy.SetFloat("_Destruction", 0.25f);
  copy.SetColor(Color::Blue());
  copy.SetVector("_Offset", {1, 2, 3});
  copy.SetTexture("_MainTex", "wood");
  EXPECT_EQ(copy.GetFloat("_Destruction"), 0.25f);
  EXPECT_EQ(copy.GetVector("_Offset"), (Vec3{1, 2, 3}));
  EXPECT_EQ(copy.mainTexture(), "wood");
  EXPECT_EQ(asset->GetFloat("_Destruction"), 0.0f);
  EXPECT_EQ(asset->color(), Color::Red());
  EXPECT_EQ(copy.shaderName(), "Custom/Fade");
}

TEST(Renderer, MaterialsAreOwnCopiesMadeOnFirstUseAndAssignedListsStay) {
  TestWorld world;
  auto body = NamedMaterial("Body", Color::White());
  auto cap = NamedMaterial("Cap", Color::Gray());
  auto dead = NamedMaterial("Dead", Color::Blue());
  SceneObject& o = CreateObject("Split Object 0");
  o.AddComponent<MeshFilter>();
  MeshRenderer& r = o.AddComponent<MeshRenderer>();
  // The null entry keeps its slot: the list of copies has three entries too, with null in the
  // last.
  r.SetSharedMaterials({body, cap, nullptr});
  EXPECT_EQ(r.sharedMaterial(), body);

  auto mats = r.materials();
  ASSERT_EQ(mats.size(), 3u);
  EXPECT_NE(mats[0], body);
  EXPECT_EQ(mats[0]->Name(), "Body (Instance)");
  EXPECT_EQ(mats[1]->color(), Color::Gray());
  EXPECT_EQ(mats[2], nullptr);
  mats[0]->SetFloat("_Destruction", 1.0f);
  EXPECT_EQ(body->GetFloat("_Destruction"), 0.0f);
  EXPECT_EQ(r.materials(), mats);        // the same copies on later calls
  EXPECT_EQ(r.sharedMaterials(), mats);  // and the renderer now draws them
  EXPECT_EQ(r.material(), mats[0]);

  // Copy the list, put the dead material into slot 0, assign it back.
  auto list = r.materials();
  // Changes only the local list; the renderer sees it once SetMaterials is called.
  list[0] = dead;
  r.SetMaterials(list);
  EXPECT_EQ(r.sharedMaterials()[0], dead);
  EXPECT_EQ(r.sharedMaterials()[1], mats[1]);
  auto again = r.materials();
  EXPECT_NE(again[0], dead);  // an assigned asset is copied on the next use
  EXPECT_EQ(again[0]->color(), Color::Blue());
  EXPECT_EQ(again[1], mats[1]);  // a copy this renderer made stays its own

  // A copy of the object shares the list and makes its own copies.
  SceneObject& clone = Instantiate(o);
  auto& r2 = *clone.GetComponent<MeshRenderer>();
  EXPECT_EQ(r2.sharedMaterials(), r.sharedMaterials());
  auto cloneMats = r2.materials();
  // The clone shares the pointers at first, but copies that r made are not the clone's own, so it
  // copies them again. r's list must stay as it was.
  EXPECT_NE(cloneMats[1], mats[1]);
  EXPECT_EQ(r.sharedMaterials()[1], mats[1]);

  MeshRenderer& bare = CreateObject("Bare").AddComponent<MeshRenderer>();
  EXPECT_EQ(bare.material(), nullptr);
  // Assigning to an empty list makes the first slot.
  bare.SetSharedMaterial(cap);
  EXPECT_EQ(bare.sharedMaterials().size(), 1u);
}

TEST(MeshFilter, MeshIsAnOwnCopyOfTheSharedMesh) {
  TestWorld world;
  auto asset = UnitCube();
  MeshFilter& f = CreateObject("F").AddComponent<MeshFilter>();
  f.SetSharedMesh(asset);
  auto own = f.mesh();
  EXPECT_NE(own, asset);
  EXPECT_EQ(own->name, "cube Instance");
  own->vertices[0] = {9, 9, 9};
  EXPECT_EQ(asset->vertices[0], (Vec3{-0.5f, -0.5f, -0.5f}));
  EXPECT_EQ(f.mesh(), own);
  EXPECT_EQ(f.sharedMesh(), own);

  auto given = UnitCube();
  // Unlike SetSharedMesh, this hands the mesh over, so mesh() returns it without copying.
  f.SetMesh(given);
  EXPECT_EQ(f.mesh(), given);  // an assigned mesh is already this object's own
  f.SetMesh(nullptr);
  EXPECT_EQ(f.sharedMesh(), nullptr);
  // With no mesh assigned, mesh() still returns an object, an empty one, and not null.
  EXPECT_TRUE(f.mesh()->vertices.empty());
}

TEST(Renderer, WorldBoundsOfTransformedMesh) {
  TestWorld world;
  SceneObject& parent = CreateObject("Parent");
  parent.transform().SetPosition({0, 1, 0});
  SceneObject& o = CreateObject("Box", &parent.transform());
  o.transform().SetLocalPosition({1, 1, 3});
  o.transform().SetLocalRotation(Quat::AngleAxis(45, Vec3::Up()));
  o.transform().SetLocalScale({2, 1, 1});
  MeshRenderer& r = o.AddComponent<MeshRenderer>();
  // Without a mesh the bounds shrink to the object's world position: (0, 1, 0) + (1, 1, 3).
  ExpectNear(r.bounds().center, {1, 2, 3});
  ExpectNear(r.bounds().Size(), Vec3::Zero());  // nothing to draw yet

  o.AddComponent<MeshFilter>().SetSharedMesh(UnitCube());
  const Bounds b = r.bounds();
  // Half extents (1, 0.5, 0.5) turned 45 degrees about y.
  const float e = 1.5f * std::sqrt(0.5f);
  ExpectNear(b.center, {1, 2, 3});
  // The turn mixes x and z, so both reach (1 + 0.5) * 0.7071, about 1.06, while y keeps 0.5.
  ExpectNear(b.extents, {e, 0.5f, e});
}

TEST(Shader, GlobalsAreSetReadAndClearedByReset) {
  TestWorld world;
  Shader::SetGlobalFloat("_WindStrength", 0.5f);
  Shader::SetGlobalColor("_Fog", Color::Gray());
  EXPECT_EQ(Shader::GetGlobalFloat("_WindStrength"), 0.5f);
  EXPECT_EQ(Shader::GetGlobalColor("_Fog"), Color::Gray());
  EXPECT_TRUE(Shader::HasGlobal("_Fog"));
  // Globals belong to no material or object, so without this reset they would outlive the test's
  // objects.
  Engine::Reset();
  EXPECT_FALSE(Shader::HasGlobal("_WindStrength"));
  EXPECT_EQ(Shader::GetGlobalFloat("_WindStrength"), 0.0f);
}
