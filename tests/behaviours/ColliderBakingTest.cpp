#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "behaviours/CreateSkinedMeshCollider3.h"
#include "core/engine/Engine.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Physics.h"
#include "core/physics/Rigidbody.h"
#include "core/physics/SphereCollider.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "platform/ragdoll/Ragdoll.h"
#include "tests/support/TestWorld.h"

using namespace core;
using testing_support::TestWorld;

namespace {

// A unit cube (outward, counter-clockwise) skinned wholly to one bone, with UVs.
std::shared_ptr<MeshData> SkinnedCube() {
  auto m = std::make_shared<MeshData>("cube");
  for (int i = 0; i < 8; ++i) {
    m->vertices.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    m->uv.push_back({static_cast<float>(i & 1), static_cast<float>(i >> 1)});
    SkinWeight w;
    w.weight[0] = 1;
    m->boneWeights.push_back(w);
  }
  m->SetTriangles(
      {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3}, 0);
  return m;
}

class TriggerLog : public Behaviour {
 public:
  int enters = 0;
  void OnTriggerEnter(Collider&) override { ++enters; }
};

// The body object ("Body", scaled by `scale`) with its skinned cube, mesh
// collider (a trigger, as on the enemy) and baker; the bone is its own root.
struct BakedBody {
  SceneObject& bone = CreateObject("Bone");
  SceneObject& body = CreateObject("Body");
  SkinnedMeshRenderer& renderer = body.AddComponent<SkinnedMeshRenderer>();
  MeshCollider& collider = body.AddComponent<MeshCollider>();
  CreateSkinedMeshCollider3& baker = body.AddComponent<CreateSkinedMeshCollider3>();
  std::shared_ptr<MeshData> mesh = SkinnedCube();

  explicit BakedBody(float scale = 1.0f) {
    body.transform().SetLocalScale(Vec3::One() * scale);
    collider.SetIsTrigger(true);
    // Bind pose: the bone's world-to-local times the body's local-to-world, at bind.
    mesh->bindposes = {bone.transform().WorldToLocalMatrix() * body.transform().LocalToWorldMatrix()};
    renderer.SetSharedMesh(mesh);
    renderer.SetBones({&bone.transform()});
  }
};

}  // namespace

TEST(CreateSkinedMeshCollider3, BakesInTheFirstFrameAndThenEveryInterval) {
  struct Case {
    bool autoBake;
    float interval;
    std::vector<int> bakeFrames;  // of frames 1..7 (1/60 s each)
  };
  const Case cases[] = {
      {true, 0.0f, {1, 2, 3, 4, 5, 6, 7}},
      {true, 0.03f, {1, 3, 5, 7}},  // 0.03 - 1/60 > 0, - 2/60 < 0
      {true, 0.04f, {1, 4, 7}},
      {true, 1.0f, {1}},
      {false, 0.0f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.autoBake << " " << c.interval);
    TestWorld world;
    BakedBody b;
    b.baker.auto_ = c.autoBake;
    b.baker.interval = c.interval;
    std::vector<int> baked;
    const MeshData* last = b.collider.sharedMesh().get();
    for (int frame = 1; frame <= 7; ++frame) {
      world.Step();
      if (b.collider.sharedMesh().get() != last) baked.push_back(frame);
      last = b.collider.sharedMesh().get();
    }
    EXPECT_EQ(baked, c.bakeFrames);
    EXPECT_EQ(b.baker.meshCollider.Get(), &b.collider);
    EXPECT_EQ(b.baker.skinnedMeshRenderer.Get(), &b.renderer);
  }
}

// The collider covers what the renderer draws, on a scaled body too: the bake
// is unscaled because the collider scales it. Ray casts and trigger contacts see
// the posed shape.
TEST(CreateSkinedMeshCollider3, ColliderMatchesThePosedBodyOnAScaledObject) {
  TestWorld world;
  BakedBody b(2.0f);  // cube drawn from -1 to 1
  b.baker.auto_ = true;
  SceneObject& probe = CreateObject("probe");
  probe.transform().SetPosition({2, 0, 0});  // straddles the face x = 2 once the body has moved
  probe.AddComponent<SphereCollider>().SetRadius(0.25f);
  probe.AddComponent<Rigidbody>().SetIsKinematic(true);
  auto& log = probe.AddComponent<TriggerLog>();
  world.Step(2);
  EXPECT_EQ(log.enters, 0);

  b.bone.transform().SetPosition({1, 0, 0});  // drawn from 0 to 2 along x now
  world.Step(2);
  const Bounds drawn = b.renderer.bounds();
  const Bounds solid = b.collider.bounds();
  EXPECT_NEAR(drawn.Max().x, 2.0f, 1e-4f);
  EXPECT_NEAR(solid.Min().x, drawn.Min().x, 1e-3f);
  EXPECT_NEAR(solid.Max().x, drawn.Max().x, 1e-3f);
  EXPECT_NEAR(solid.Max().y, drawn.Max().y, 1e-3f);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray({5, 0.2f, 0.3f}, {-1, 0, 0}), hit, 10.0f));
  EXPECT_NEAR(hit.point.x, 2.0f, 1e-3f);
  EXPECT_EQ(log.enters, 1);  // the probe now overlaps the moved body
}

TEST(CreateSkinedMeshCollider3, StoppingKeepsTheLastShapeAndUvsAreOptional) {
  TestWorld world;
  BakedBody b;
  b.baker.auto_ = true;
  world.Step();
  const auto first = b.collider.sharedMesh();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->uv.empty());
  EXPECT_TRUE(first->boneWeights.empty());
  EXPECT_EQ(first->vertices.size(), 8u);
  EXPECT_EQ(first->TriangleCount(), 12);

  b.baker.auto_ = false;  // as the hit trigger does on a cut
  b.bone.transform().SetPosition({0, 3, 0});
  world.Step(5);
  EXPECT_EQ(b.collider.sharedMesh(), first);
  EXPECT_NEAR(b.collider.bounds().Max().y, 0.5f, 1e-4f);

  // An explicit bake works whatever auto_ says, and use_uv keeps the UVs.
  b.baker.use_uv = true;
  b.baker.bakeMesh();
  const auto second = b.collider.sharedMesh();
  ASSERT_NE(second, first);
  EXPECT_EQ(second->uv, b.mesh->uv);
  EXPECT_NEAR(b.collider.bounds().Max().y, 3.5f, 1e-4f);
  EXPECT_EQ(b.mesh->vertices[7], Vec3(0.5f, 0.5f, 0.5f));  // the shared mesh is never written
}

// The enemy's set-up: a low-detail skinned body below the visible one keeps a
// baked trigger collider; when the driven body follows a push, ray casts find
// the collider where the body went.
TEST(CreateSkinedMeshCollider3, KeepsARagdollsColliderOnTheMovingBody) {
  TestWorld world;
  Physics::SetGravity({0, -0.05f, 0});
  ragdoll::RagdollOptions opt;
  opt.bodyName = "human";
  const ragdoll::Ragdoll doll = ragdoll::BuildRagdoll("enemy", {0, 0, 0}, opt);
  SceneObject& low = CreateObject("collider body", &doll.body->transform());
  ragdoll::AddSkinnedBody(low, doll, ragdoll::BuildHumanoidMesh({8, 3, 0.06f}));
  low.SetLayer(8);  // ray casts below look at this collider only, not the bones' capsules
  low.AddComponent<MeshCollider>().SetIsTrigger(true);
  auto& baker = low.AddComponent<CreateSkinedMeshCollider3>();
  baker.auto_ = true;
  baker.interval = 0.0f;

  doll.MovePointBody().AddForce({60, 0, 0}, ForceMode::Impulse);  // about one unit along +x
  world.StepSeconds(1.5f);
  const Vec3 chest = doll.Bone("Chest").transform().Position() + Vec3(0, 0.15f, 0);
  ASSERT_GT(chest.x, 0.8f);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray(chest + Vec3(0, 0, -3), {0, 0, 1}), hit, 5.0f, 1 << 8));
  EXPECT_EQ(&hit.collider->sceneObject(), &low);
  EXPECT_NEAR(hit.point.z, -0.15f, 0.03f);                                               // the chest's front surface
  EXPECT_FALSE(Physics::Raycast(Ray(Vec3(0, 1.3f, -3), {0, 0, 1}), hit, 5.0f, 1 << 8));  // nothing left where it stood
}
