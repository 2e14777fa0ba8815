#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/engine/Engine.h"
#include "core/engine/Time.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/CapsuleCollider.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Physics.h"
#include "core/physics/Rigidbody.h"
#include "core/physics/SphereCollider.h"
#include "tests/core/physics/PhysicsTestSupport.h"
#include "tests/support/TestWorld.h"

using namespace core;
using namespace physics_test;
using testing_support::TestWorld;

namespace {

struct PhysicsTest : ::testing::Test {
  TestWorld world;
  // Exact step counts, without the frame's time accumulator.
  static void Steps(int n) {
    for (int i = 0; i < n; ++i) Physics::Instance().FixedStep(Time::FixedDeltaTime());
  }
};

}  // namespace

// ---- bodies ----

TEST_F(PhysicsTest, BoxFallsOntoStaticFloorAndRests) {
  MakeFloor();
  SceneObject& box = MakeBox("Box", {0, 3, 0});
  Rigidbody& rb = *box.GetComponent<Rigidbody>();
  world.StepSeconds(0.5f);
  EXPECT_LT(box.transform().Position().y, 3.0f - 0.5f * 9.81f * 0.2f);  // it did fall
  world.StepSeconds(3.0f);
  EXPECT_NEAR(box.transform().Position().y, 0.5f, 0.01f);  // half its size above the floor's top
  EXPECT_NEAR(box.transform().Position().x, 0.0f, 1e-3f);
  EXPECT_LT(rb.velocity().Magnitude(), 0.05f);
  EXPECT_TRUE(ApproxEqual(box.transform().Rotation(), Quat::Identity()));
  EXPECT_NEAR(rb.position().y, box.transform().Position().y, 1e-5f);
}

TEST_F(PhysicsTest, KinematicFreezesAMovingBodyAndReleasingLetsItGoOn) {
  SceneObject& box = MakeBox("Box", {0, 10, 0});
  Rigidbody& rb = *box.GetComponent<Rigidbody>();
  world.StepSeconds(0.5f);
  ASSERT_LT(rb.velocity().y, -3.0f);
  const Vec3 frozenAt = box.transform().Position();
  rb.SetIsKinematic(true);
  EXPECT_EQ(box.transform().Position(), frozenAt);  // switching keeps it where it is
  world.StepSeconds(1.0f);
  EXPECT_EQ(box.transform().Position(), frozenAt);
  EXPECT_EQ(rb.velocity(), Vec3::Zero());
  rb.AddForce({0, 100, 0}, ForceMode::Impulse);  // ignored while kinematic
  world.Step(3);
  EXPECT_EQ(box.transform().Position(), frozenAt);

  rb.SetIsKinematic(false);
  EXPECT_EQ(box.transform().Position(), frozenAt);
  const int n = 20;  // steps from rest: v = g n dt, drop = g dt^2 n (n + 1) / 2
  Steps(n);
  const float dt = Time::FixedDeltaTime();
  EXPECT_NEAR(frozenAt.y - box.transform().Position().y, 9.81f * dt * dt * n * (n + 1) / 2, 1e-3f);
  EXPECT_NEAR(rb.velocity().y, -9.81f * dt * n, 1e-3f);
}

TEST_F(PhysicsTest, ForceModesChangeVelocityAsDefined) {
  struct Case {
    ForceMode mode;
    float mass;
    float expected;  // x velocity after one physics step with (1, 0, 0)
  } cases[] = {
      {ForceMode::Impulse, 1, 1.0f}, {ForceMode::Impulse, 2, 0.5f}, {ForceMode::VelocityChange, 2, 1.0f},
      {ForceMode::Force, 1, 0.02f},  {ForceMode::Force, 2, 0.01f},  {ForceMode::Acceleration, 2, 0.02f},
  };
  for (const Case& c : cases) {
    SceneObject& o = MakeBox("Box", {0, 0, 0});
    Rigidbody& rb = *o.GetComponent<Rigidbody>();
    rb.SetUseGravity(false);
    rb.SetMass(c.mass);
    rb.AddForce({1, 0, 0}, c.mode);
    Steps(1);
    EXPECT_NEAR(rb.velocity().x, c.expected, 1e-5f) << static_cast<int>(c.mode) << " mass " << c.mass;
    Steps(1);  // a force acts for one step only
    EXPECT_NEAR(rb.velocity().x, c.expected, 1e-5f);
    DestroyImmediate(o);
  }
}

TEST_F(PhysicsTest, ImpulseOnOneKilogramGivesUnitVelocityAtOnce) {
  SceneObject& o = MakeBox("Box", {0, 0, 0});
  Rigidbody& rb = *o.GetComponent<Rigidbody>();
  rb.AddForce({1, 0, 0}, ForceMode::Impulse);
  EXPECT_NEAR(rb.velocity().x, 1.0f, 1e-6f);
  world.StepSeconds(1.0f);
  EXPECT_NEAR(o.transform().Position().x, 1.0f, 0.03f);  // gravity acts on y only
}

TEST_F(PhysicsTest, TorqueImpulseSpinsAboutTheAxisUpToTheLimit) {
  SceneObject& o = MakeBox("Box", {0, 0, 0});
  Rigidbody& rb = *o.GetComponent<Rigidbody>();
  rb.SetUseGravity(false);
  // Unit cube of 1 kg: inertia 1/6 about each axis.
  rb.AddTorque({0, 0.1f, 0}, ForceMode::Impulse);
  EXPECT_NEAR(rb.angularVelocity().y, 0.6f, 1e-3f);
  rb.AddTorque({0, 100, 0}, ForceMode::Impulse);
  world.Step(2);
  EXPECT_NEAR(rb.angularVelocity().Magnitude(), 7.0f, 1e-3f);
}

TEST_F(PhysicsTest, MovingTheTransformTeleportsADynamicBody) {
  SceneObject& o = MakeBox("Box", {0, 0, 0});
  Rigidbody& rb = *o.GetComponent<Rigidbody>();
  rb.SetUseGravity(false);
  rb.SetVelocity({1, 0, 0});
  Steps(1);
  o.transform().SetPosition({10, 5, 0});
  Steps(1);  // 0.02 s at 1 unit/s
  EXPECT_NEAR(o.transform().Position().x, 10.02f, 1e-4f);
  EXPECT_NEAR(o.transform().Position().y, 5.0f, 1e-5f);
  EXPECT_NEAR(rb.velocity().x, 1.0f, 1e-5f);
}

TEST_F(PhysicsTest, KinematicBodyFollowsItsTransformAndPushesDynamicOnes) {
  SceneObject& pusher = MakeBox("Pusher", {-2, 0, 0});
  Rigidbody& k = *pusher.GetComponent<Rigidbody>();
  k.SetIsKinematic(true);
  SceneObject& box = MakeBox("Box", {0, 0, 0});
  box.GetComponent<Rigidbody>()->SetUseGravity(false);
  for (int i = 0; i < 60; ++i) {
    pusher.transform().Translate({0.05f, 0, 0}, Space::World);
    world.Step();
  }
  EXPECT_NEAR(pusher.transform().Position().x, 1.0f, 1e-4f);
  EXPECT_GT(box.transform().Position().x, 1.9f);  // pushed ahead of it
  EXPECT_GT(box.GetComponent<Rigidbody>()->velocity().x, 0.5f);
}

TEST_F(PhysicsTest, NonFiniteInputIsRefused) {
  SceneObject& o = MakeBox("Box", {0, 0, 0});
  Rigidbody& rb = *o.GetComponent<Rigidbody>();
  rb.SetUseGravity(false);
  const float inf = std::numeric_limits<float>::infinity();
  rb.AddForce({inf, 0, 0}, ForceMode::Impulse);
  rb.SetVelocity({0, std::nanf(""), 0});
  rb.AddTorque({0, 0, -inf}, ForceMode::VelocityChange);
  EXPECT_EQ(world.LogTexts().size(), 3u);
  o.transform().SetPosition({std::nanf(""), 0, 0});
  Steps(3);
  EXPECT_EQ(world.LogTexts().size(), 4u);  // told once
  EXPECT_EQ(rb.position(), Vec3::Zero());
  o.transform().SetPosition({1, 0, 0});
  Steps(1);
  EXPECT_EQ(rb.position(), Vec3(1, 0, 0));
  EXPECT_EQ(rb.velocity(), Vec3::Zero());
}

TEST_F(PhysicsTest, GravityIsSettableAndWakesSleepingBodies) {
  EXPECT_EQ(Physics::Gravity(), Vec3(0, -9.81f, 0));
  MakeFloor();
  SceneObject& box = MakeBox("Box", {0, 0.5f, 0});
  Physics::SetGravity({0, 0, 0});
  world.StepSeconds(3.0f);
  Rigidbody& rb = *box.GetComponent<Rigidbody>();
  EXPECT_TRUE(rb.IsSleeping());
  Physics::SetGravity({0, 5, 0});
  EXPECT_FALSE(rb.IsSleeping());
  world.StepSeconds(0.5f);
  EXPECT_GT(box.transform().Position().y, 0.5f + 0.5f * 5 * 0.25f - 0.05f);
}

TEST_F(PhysicsTest, ChildCollidersBelongToTheParentBody) {
  MakeFloor();
  SceneObject& body = CreateObject("Body");
  body.transform().SetPosition({0, 3, 0});
  Rigidbody& rb = body.AddComponent<Rigidbody>();
  SceneObject& foot = CreateObject("Foot", &body.transform());
  foot.transform().SetLocalPosition({0, -1, 0});
  BoxCollider& box = foot.AddComponent<BoxCollider>();
  EXPECT_EQ(box.attachedRigidbody(), &rb);
  EXPECT_NEAR(rb.worldCenterOfMass().y, 2.0f, 1e-4f);
  world.StepSeconds(3.0f);
  EXPECT_NEAR(foot.transform().Position().y, 0.5f, 0.01f);
  EXPECT_NEAR(body.transform().Position().y, 1.5f, 0.01f);
  EXPECT_NEAR(foot.transform().LocalPosition().y, -1.0f, 1e-5f);
}

TEST_F(PhysicsTest, ShapesFollowTheLossyScale) {
  MakeFloor();
  SceneObject& parent = CreateObject("Parent");
  parent.transform().SetLocalScale({2, 2, 2});
  SceneObject& box = MakeBox("Box", {0, 2, 0});
  box.transform().SetParent(&parent.transform(), false);  // world (0, 4, 0), scale 2
  world.StepSeconds(2.5f);
  EXPECT_NEAR(box.transform().Position().y, 1.0f, 0.01f);  // a cube of size 2 rests on its centre + 1
  EXPECT_NEAR(box.GetComponent<BoxCollider>()->bounds().Size().x, 2.0f, 1e-4f);
  parent.transform().SetLocalScale({1, 1, 1});
  world.StepSeconds(1.5f);
  EXPECT_NEAR(box.transform().Position().y, 0.5f, 0.01f);
}

TEST_F(PhysicsTest, BoundsAreTheWorldBoxesOfTheShapes) {
  SceneObject& o = CreateObject("Shapes");
  o.transform().SetPosition({1, 2, 3});
  BoxCollider& box = o.AddComponent<BoxCollider>();
  SphereCollider& sphere = o.AddComponent<SphereCollider>();
  CapsuleCollider& capsule = o.AddComponent<CapsuleCollider>();
  capsule.SetDirection(0);
  MeshCollider& mesh = o.AddComponent<MeshCollider>();
  mesh.SetSharedMesh(CubeMesh(2));
  o.transform().SetRotation(Quat::AngleAxis(45, Vec3::Up()));
  const float d = std::sqrt(2.0f);
  EXPECT_NEAR(box.bounds().Size().x, d, 1e-5f);
  EXPECT_NEAR(box.bounds().Size().y, 1, 1e-5f);
  EXPECT_TRUE(ApproxEqual(box.bounds().center, Vec3(1, 2, 3)));
  EXPECT_NEAR(mesh.bounds().Size().z, 2 * d, 1e-5f);
  // A capsule of length 2 along its x axis, turned 45 degrees: caps of radius 0.5 at +-0.5 along the diagonal.
  EXPECT_NEAR(capsule.bounds().Size().x, 1 + d / 2 * 1, 1e-5f);
  o.transform().SetRotation(Quat::Identity());
  o.transform().SetLocalScale({2, 3, 1});
  EXPECT_NEAR(sphere.bounds().Size().x, 3, 1e-5f);  // the largest axis scales the radius
  EXPECT_NEAR(capsule.bounds().Size().x, 4, 1e-5f);
  EXPECT_NEAR(capsule.bounds().Size().y, 3, 1e-5f);
  box.SetEnabled(false);
  EXPECT_EQ(box.bounds().Size(), Vec3::Zero());
}

TEST_F(PhysicsTest, CopiesMadeByInstantiateSimulateOnTheirOwn) {
  SceneObject& templ = Engine::CreateTemplate("Crate");
  templ.AddComponent<BoxCollider>().SetSize({2, 2, 2});
  Rigidbody& t = templ.AddComponent<Rigidbody>();
  t.SetMass(3);
  t.SetUseGravity(false);
  EXPECT_EQ(Physics::BodyCount(), 0);  // templates are not simulated
  SceneObject& a = Instantiate(templ, Vec3{0, 0, 0}, Quat::Identity());
  SceneObject& b = Instantiate(templ, Vec3{10, 0, 0}, Quat::Identity());
  EXPECT_EQ(Physics::BodyCount(), 2);
  EXPECT_EQ(a.GetComponent<Rigidbody>()->mass(), 3.0f);
  EXPECT_EQ(b.GetComponent<BoxCollider>()->size(), Vec3(2, 2, 2));
  a.GetComponent<Rigidbody>()->AddForce({3, 0, 0}, ForceMode::Impulse);
  world.StepSeconds(1.0f);
  EXPECT_NEAR(a.transform().Position().x, 1.0f, 0.03f);
  EXPECT_EQ(b.transform().Position(), Vec3(10, 0, 0));
}

TEST_F(PhysicsTest, SameSceneSameRunAfterAReset) {
  auto run = [&] {
    Engine::Reset();
    MakeFloor();
    std::vector<SceneObject*> boxes;
    for (int i = 0; i < 8; ++i) {
      boxes.push_back(&MakeBox("Box", {0.3f * (i % 3), 1.0f + 1.1f * i, 0.2f * (i % 2)}));
      boxes.back()->transform().SetRotation(Quat::Euler(10.0f * i, 20.0f * i, 0));
    }
    world.StepSeconds(2.0f);
    std::vector<Vec3> out;
    for (SceneObject* b : boxes) out.push_back(b->transform().Position());
    return out;
  };
  const std::vector<Vec3> first = run();
  EXPECT_EQ(run(), first);  // bit for bit
}

TEST_F(PhysicsTest, EngineResetEmptiesTheWorldAndRestoresDefaults) {
  MakeBox("Box", {0, 0, 0});
  Physics::SetGravity({0, 0, 0});
  ASSERT_EQ(Physics::BodyCount(), 1);
  Engine::Reset();
  EXPECT_EQ(Physics::BodyCount(), 0);
  EXPECT_EQ(Physics::ColliderCount(), 0);
  EXPECT_EQ(Physics::Gravity(), Vec3(0, -9.81f, 0));
}

// ---- ray casts ----

TEST_F(PhysicsTest, RaycastReturnsTheNearestHitWithinReachAndMask) {
  SceneObject& near = CreateObject("Near");
  near.transform().SetPosition({0, 0, 5});
  near.AddComponent<BoxCollider>();
  SceneObject& far = CreateObject("Far");
  far.transform().SetPosition({0, 0, 10});
  far.AddComponent<BoxCollider>();
  const Ray ray({0, 0, 0}, {0, 0, 1});

  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(ray, hit, 100));
  EXPECT_EQ(hit.collider.Get(), near.GetComponent<Collider>());
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
  EXPECT_LT((hit.point - Vec3(0, 0, 4.5f)).Magnitude(), 1e-3f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f);
  EXPECT_EQ(hit.transform(), &near.transform());
  EXPECT_EQ(hit.rigidbody(), nullptr);

  // Max distance.
  EXPECT_FALSE(Physics::Raycast(ray, hit, 4.0f));
  EXPECT_TRUE(Physics::Raycast(ray, 4.6f));
  EXPECT_FALSE(Physics::Raycast(ray, 0.0f));

  // "Ignore Raycast" is left out of the default mask, not out of an explicit one.
  near.SetLayer(kIgnoreRaycastLayer);
  ASSERT_TRUE(Physics::Raycast(ray, hit));
  EXPECT_EQ(hit.collider->sceneObject().Name(), "Far");
  ASSERT_TRUE(Physics::Raycast(ray, hit, 100, Physics::kAllLayers));
  EXPECT_EQ(hit.collider->sceneObject().Name(), "Near");
  EXPECT_FALSE(Physics::Raycast(ray, hit, 100, 1 << 5));

  // Triggers are hit; moved colliders are found where they are now.
  SceneObject& zone = CreateObject("Zone");
  zone.transform().SetPosition({0, 0, 2});
  zone.AddComponent<BoxCollider>().SetIsTrigger(true);
  ASSERT_TRUE(Physics::Raycast(ray, hit));
  EXPECT_EQ(hit.collider->sceneObject().Name(), "Zone");
  zone.transform().SetPosition({0, 50, 2});
  ASSERT_TRUE(Physics::Raycast(ray, hit));
  EXPECT_EQ(hit.collider->sceneObject().Name(), "Far");
  EXPECT_FALSE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, -1}), hit));
}

TEST_F(PhysicsTest, RaycastHitsTheChildColliderOfABodyAndReportsTheBody) {
  SceneObject& body = CreateObject("Body");
  Rigidbody& rb = body.AddComponent<Rigidbody>();
  rb.SetIsKinematic(true);
  body.AddComponent<SphereCollider>();
  SceneObject& arm = CreateObject("Arm", &body.transform());
  arm.transform().SetLocalPosition({3, 0, 0});
  arm.AddComponent<CapsuleCollider>().SetDirection(0);
  arm.SetLayer(kIgnoreRaycastLayer);

  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray({3, 5, 0}, {0, -1, 0}), hit, 10, Physics::kAllLayers));
  EXPECT_EQ(hit.collider->sceneObject().Name(), "Arm");
  EXPECT_EQ(hit.rigidbody(), &rb);
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
  // The child's layer decides, not the body's.
  EXPECT_FALSE(Physics::Raycast(Ray({3, 5, 0}, {0, -1, 0}), hit, 10));
  ASSERT_TRUE(Physics::Raycast(Ray({0, 5, 0}, {0, -1, 0}), hit, 10));
  EXPECT_EQ(hit.collider->sceneObject().Name(), "Body");
}

// ---- mesh colliders ----

TEST_F(PhysicsTest, ConvexMeshColliderFromACubeCollidesLikeTheCube) {
  MakeFloor();
  SceneObject& box = MakeBox("Box", {-2, 2, 0});
  SceneObject& mesh = CreateObject("Mesh");
  mesh.transform().SetPosition({2, 2, 0});
  MeshCollider& mc = mesh.AddComponent<MeshCollider>();
  mc.SetSharedMesh(CubeMesh());
  mc.SetConvex(true);
  mesh.AddComponent<Rigidbody>();
  for (int i = 0; i < 10; ++i) {  // the same fall, up to the landing
    world.Step(3);
    ASSERT_NEAR(mesh.transform().Position().y, box.transform().Position().y, 1e-5f) << "frame " << i;
  }
  world.StepSeconds(1.5f);
  // Resting on the same face at the same height (the hull's edges are rounded by 1 cm).
  EXPECT_NEAR(mesh.transform().Position().y, 0.5f, 2e-3f);
  EXPECT_NEAR(box.transform().Position().y, 0.5f, 2e-3f);
  EXPECT_LT(Quat::Angle(mesh.transform().Rotation(), Quat::Identity()), 1.0f);
  EXPECT_NEAR(mc.bounds().Size().y, 1.0f, 1e-3f);

  // And as a static floor of its own: a box lands on top of it.
  SceneObject& pedestal = CreateObject("Pedestal");
  pedestal.transform().SetPosition({8, 0.5f, 0});
  MeshCollider& pc = pedestal.AddComponent<MeshCollider>();
  pc.SetConvex(true);
  pc.SetSharedMesh(CubeMesh());
  SceneObject& top = MakeBox("Top", {8, 3, 0});
  world.StepSeconds(2.0f);
  EXPECT_NEAR(top.transform().Position().y, 1.5f, 0.01f);
}

TEST_F(PhysicsTest, ReplacingTheMeshRebuildsTheShape) {
  SceneObject& ground = CreateObject("Ground");
  MeshCollider& mc = ground.AddComponent<MeshCollider>();
  const Ray down({1, 10, 1}, {0, -1, 0});
  EXPECT_FALSE(Physics::Raycast(down));  // no mesh, no shape
  mc.SetSharedMesh(FloorMesh(0));
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(down, hit));
  EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-5f);
  EXPECT_FALSE(Physics::Raycast(Ray({1, -10, 1}, {0, 1, 0})));  // seen from behind

  struct Case {
    std::shared_ptr<MeshData> mesh;
    float height;
  } cases[] = {{FloorMesh(1), 1}, {FloorMesh(2, 5, true), 2}, {FloorMesh(3, 5, true), 3}, {FloorMesh(-1), -1}};
  for (const Case& c : cases) {
    mc.SetSharedMesh(c.mesh);
    ASSERT_TRUE(Physics::Raycast(down, hit)) << c.height;
    EXPECT_NEAR(hit.point.y, c.height, 1e-4f);
    EXPECT_NEAR(mc.bounds().Max().y, c.height, 1e-4f);
  }

  // A body resting on the mesh follows a new mesh when it is raised.
  mc.SetSharedMesh(FloorMesh(0));
  SceneObject& box = MakeBox("Box", {0, 1, 0});
  world.StepSeconds(1.5f);
  EXPECT_NEAR(box.transform().Position().y, 0.5f, 0.02f);
  mc.SetSharedMesh(FloorMesh(0.3f));
  world.StepSeconds(1.5f);
  EXPECT_NEAR(box.transform().Position().y, 0.8f, 0.02f);
}

TEST_F(PhysicsTest, UnusableMeshLeavesTheColliderWithoutAShape) {
  SceneObject& o = CreateObject("Broken");
  auto mesh = std::make_shared<MeshData>("bad");
  mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  mesh->SetTriangles({0, 1, 7}, 0);
  o.AddComponent<MeshCollider>().SetSharedMesh(mesh);
  ASSERT_EQ(world.LogTexts().size(), 1u);
  EXPECT_NE(world.LogTexts().back().find("\"Broken\""), std::string::npos);
  EXPECT_FALSE(Physics::Raycast(Ray({0.2f, 5, 0.2f}, {0, -1, 0})));
  EXPECT_EQ(o.GetComponent<Collider>()->bounds().Size(), Vec3::Zero());
}

TEST_F(PhysicsTest, NonConvexMeshOnADynamicBodyWarnsAndStaysStatic) {
  SceneObject& o = CreateObject("Statue");
  o.transform().SetPosition({0, 5, 0});
  o.AddComponent<Rigidbody>();
  o.AddComponent<MeshCollider>().SetSharedMesh(CubeMesh());
  EXPECT_EQ(world.LogTexts().size(), 1u);
  world.StepSeconds(0.5f);
  EXPECT_LT(o.transform().Position().y, 4.0f);  // the body falls, its mesh stays out of it
  EXPECT_EQ(world.LogTexts().size(), 1u);       // told once
}

TEST_F(PhysicsTest, MeshSourceGivesNewCollidersTheirMeshAndSize) {
  auto mesh = CubeMesh(2);
  Physics::SetMeshSource([&](const SceneObject& o) { return o.Name() == "Piece" ? mesh : nullptr; });
  SceneObject& piece = CreateObject("Piece");
  EXPECT_EQ(piece.AddComponent<MeshCollider>().sharedMesh(), mesh);
  EXPECT_EQ(piece.AddComponent<BoxCollider>().size(), Vec3(2, 2, 2));
  EXPECT_FLOAT_EQ(piece.AddComponent<SphereCollider>().radius(), 1.0f);
  EXPECT_EQ(CreateObject("Other").AddComponent<BoxCollider>().size(), Vec3(1, 1, 1));
  Physics::SetMeshSource(nullptr);
}

TEST_F(PhysicsTest, ConvexColliderOfADenseMeshKeepsItsShape) {
  // Thousands of points (like a cut body half) take a reduced hull: still the sphere.
  const float radius = 2.0f;
  auto mesh = SphereMesh(radius, 64, 96);
  SceneObject& ball = CreateObject("Ball");
  ball.transform().SetPosition({0, 0, 10});
  auto& collider = ball.AddComponent<MeshCollider>();
  collider.SetConvex(true);
  collider.SetSharedMesh(mesh);
  for (int k = 0; k < 40; ++k) {
    const float a = 0.7f * static_cast<float>(k), y = -0.9f + 1.8f * static_cast<float>(k) / 39.0f;
    const Vec3 dir = Vec3(std::cos(a) * std::sqrt(1 - y * y), y, std::sin(a) * std::sqrt(1 - y * y));
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Ray(Vec3(0, 0, 10) + dir * 10.0f, -dir), hit, 20)) << k;
    const float fromCentre = 10.0f - hit.distance;
    EXPECT_GT(fromCentre, radius * 0.95f) << k;
    EXPECT_LT(fromCentre, radius * 1.01f) << k;
  }
}

// Convex hulls rest on a box floor with their lowest point on its top (within
// Bullet's contact tolerance), whatever the mesh's size and shape, the
// object's scale, where the mesh lies from the pivot or whether the collider
// sits on a child of the body. Dense meshes (more points than the hull takes)
// included: flat and long ones used to lose their broad sides to the rim and
// sink a few centimetres. The centre of mass lies in the hull, not at the
// pivot: one dropped level stays level, a long bar dropped tilted lies down.
TEST_F(PhysicsTest, ConvexHullsRestOnTheFloorNotInIt) {
  struct Case {
    const char* name;
    bool sphere;
    float size;  // radius of the sphere, edge of the cube
    Vec3 scale;
    int rings = 12;            // of the sphere; 24 gives over a thousand points
    Vec3 stretch = {1, 1, 1};  // the mesh's own proportions, turned by `turn`
    Quat turn = Quat::Identity();
    Vec3 meshShift = Vec3::Zero();  // the mesh's centre from the pivot
    Vec3 childAt = Vec3::Zero();    // the collider on a child this far from the body
    Quat start = Quat::Identity();  // the drop's rotation
    Vec3 spin = Vec3::Zero();
    float lyingHeight = 0;  // when set: it ends lying down, this high
  } cases[] = {
      {"ball", true, 0.3f, {1, 1, 1}},
      {"small ball scaled up", true, 0.15f, {2, 2, 2}},
      {"big ball scaled down", true, 1.2f, {0.25f, 0.25f, 0.25f}},
      {"rolling ball",
       true,
       0.3f,
       {1, 1, 1},
       12,
       {1, 1, 1},
       Quat::Identity(),
       {},
       {},
       Quat::Euler(20, 30, 10),
       {4, 0, 3}},
      {"ball off its pivot", true, 0.3f, {1, 1, 1}, 12, {1, 1, 1}, Quat::Identity(), {0, 0.5f, 0.2f}},
      {"ball on a child", true, 0.3f, {1, 1, 1}, 12, {1, 1, 1}, Quat::Identity(), {}, {0, 0.4f, 0}},
      {"dense ball", true, 0.3f, {1, 1, 1}, 24},
      {"dense flattened ball", true, 0.4f, {1.5f, 0.3f, 1.5f}, 24},
      {"dense long stone", true, 1.0f, {1, 1, 1}, 24, {0.5f, 0.08f, 0.15f}, Quat::Euler(0, 20, 30)},
      {"cube", false, 1.0f, {1, 1, 1}},
      {"small cube", false, 1.0f, {0.35f, 0.35f, 0.35f}},
      {"slab", false, 0.5f, {4, 0.4f, 2}},
      {"cube off its pivot", false, 0.6f, {1, 1, 1}, 12, {1, 1, 1}, Quat::Identity(), {0.2f, 0.4f, 0}},
      {"tumbling cube",
       false,
       0.8f,
       {0.5f, 0.5f, 0.5f},
       12,
       {1, 1, 1},
       Quat::Identity(),
       {},
       {},
       Quat::Euler(35, 10, 25)},
      // Pivot 0.2 m under its foot: a centre of mass there would stand it up like a weighted toy.
      {"long bar off its pivot",
       false,
       1.0f,
       {1, 1, 1},
       12,
       {0.2f, 2, 0.2f},
       Quat::Identity(),
       {0, 1.2f, 0},
       {},
       Quat::Euler(25, 0, 10),
       {},
       0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    MakeFloor();
    SceneObject& body = CreateObject("Body");
    body.transform().SetPosition({0, 1.5f, 0});
    body.transform().SetRotation(c.start);
    SceneObject* holder = &body;
    if (!(c.childAt == Vec3::Zero())) {
      holder = &CreateObject("Part", &body.transform());
      holder->transform().SetLocalPosition(c.childAt);
    }
    holder->transform().SetLocalScale(c.scale);
    auto mesh = c.sphere ? SphereMesh(c.size, c.rings, 2 * c.rings) : CubeMesh(c.size);
    for (Vec3& v : mesh->vertices) v = c.turn * Vec3::Scale(v, c.stretch) + c.meshShift;
    MeshCollider& collider = holder->AddComponent<MeshCollider>();
    collider.SetConvex(true);
    collider.SetSharedMesh(mesh);
    Rigidbody& rb = body.AddComponent<Rigidbody>();
    rb.SetAngularVelocity(c.spin);
    world.StepSeconds(4.0f);
    // The box around the mesh's world vertices: its lowest vertex on the floor's top.
    EXPECT_NEAR(collider.bounds().Min().y, 0.0f, 0.01f);
    if (c.sphere && c.stretch == Vec3(1, 1, 1)) {  // a round one's centre its height above the floor
      EXPECT_NEAR(holder->transform().TransformPoint(c.meshShift).y, c.size * c.scale.y, 0.01f);
    }
    EXPECT_LT(std::fabs(rb.velocity().y), 0.05f);
    // The centre of mass is the mesh's centre, wherever the pivot is.
    EXPECT_NEAR((rb.worldCenterOfMass() - holder->transform().TransformPoint(c.meshShift)).Magnitude(), 0.0f, 0.01f);
    if (c.lyingHeight > 0) {
      EXPECT_NEAR(collider.bounds().Size().y, c.lyingHeight, 0.02f);
      EXPECT_LT(rb.angularVelocity().Magnitude(), 0.05f);
    } else if (!c.sphere && c.start == Quat::Identity() && c.spin == Vec3::Zero()) {  // dropped level, stays level
      EXPECT_LT(Vec3::Angle(body.transform().Rotation() * Vec3(0, 1, 0), Vec3(0, 1, 0)), 1.0f);
      EXPECT_LT(rb.angularVelocity().Magnitude(), 0.05f);
    }
  }
}

// The object's pose is the body's, whatever the hull's centre: no jump when the
// body is made or on its first step, in either order of adding the parts.
TEST_F(PhysicsTest, ConvexHullOffItsPivotKeepsTheObjectWhereItIs) {
  const Vec3 start(1, 4, -2);
  const Vec3 meshCentre(0.3f, -1.1f, 0.2f);
  const Quat turn = Quat::Euler(30, 40, 10);
  for (bool bodyFirst : {false, true}) {
    SCOPED_TRACE(bodyFirst ? "body first" : "collider first");
    Engine::Reset();
    SceneObject& o = CreateObject("Half");
    o.transform().SetPositionAndRotation(start, turn);
    auto mesh = CubeMesh(0.5f);
    for (Vec3& v : mesh->vertices) v = v + meshCentre;
    Rigidbody* rb = bodyFirst ? &o.AddComponent<Rigidbody>() : nullptr;
    MeshCollider& collider = o.AddComponent<MeshCollider>();
    collider.SetConvex(true);
    collider.SetSharedMesh(mesh);
    if (!rb) rb = &o.AddComponent<Rigidbody>();
    EXPECT_EQ(o.transform().Position(), start);
    EXPECT_TRUE(ApproxEqual(rb->position(), start));
    const Vec3 centre = o.transform().TransformPoint(meshCentre);
    EXPECT_NEAR((rb->worldCenterOfMass() - centre).Magnitude(), 0.0f, 1e-4f);
    Steps(1);
    const float dt = Time::FixedDeltaTime();
    const Vec3 fell = start - Vec3(0, 9.81f * dt * dt, 0);  // one step of free fall from rest
    EXPECT_NEAR((o.transform().Position() - fell).Magnitude(), 0.0f, 1e-4f);
    EXPECT_LT(Quat::Angle(o.transform().Rotation(), turn), 0.01f);
    EXPECT_NEAR((rb->worldCenterOfMass() - (centre - Vec3(0, 9.81f * dt * dt, 0))).Magnitude(), 0.0f, 1e-4f);
  }
}

TEST_F(PhysicsTest, RaycastHitsAThinSurfaceAcrossItsWholeFace) {
  // A touch surface: a wide trigger box far thinner than Bullet's default margin.
  for (float thickness : {0.002f, 0.01f, 0.2f}) {
    Engine::Reset();
    SceneObject& surface = CreateObject("Surface");
    surface.transform().SetPosition({0, 0, 2});
    auto& box = surface.AddComponent<BoxCollider>();
    box.SetSize({20, 20, thickness});
    box.SetIsTrigger(true);
    CreateObject("Behind").AddComponent<BoxCollider>().SetSize({20, 20, 1});
    Find("Behind")->transform().SetPosition({0, 0, 6});
    for (float x : {-9.0f, -3.2f, 0.0f, 0.7f, 5.5f, 9.5f}) {
      RaycastHit hit;
      ASSERT_TRUE(Physics::Raycast(Ray({x, 1, 0}, {0, 0, 1}), hit, 100)) << thickness << " " << x;
      EXPECT_EQ(hit.collider.Get(), &box) << thickness << " " << x;
      // On the box: within its thickness (casts are not exact to the millimetre).
      EXPECT_GE(hit.point.z, 2.0f - thickness / 2 - 2e-3f) << thickness << " " << x;
      EXPECT_LE(hit.point.z, 2.0f + thickness / 2 + 2e-3f) << thickness << " " << x;
    }
  }
}
