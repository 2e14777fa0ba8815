/*
 * Places colliders and bodies in a test world, advances physics, and compares the events that
 * recorders on both sides of a pair have heard, as ordered lists of strings such as "enter:Ball".
 * Trigger pairs give an enter and an exit, solid pairs a collision carrying contact points. Some
 * tests count fixed steps through Steps, others run whole frames through the world. Events pile up
 * in a recorder for the length of a test, so later expectations include everything heard earlier.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/engine/Engine.h"
#include "core/engine/Time.h"
#include "core/physics/BoxCollider.h"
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

struct ContactTest : ::testing::Test {
  TestWorld world;
  // Calls the physics step directly, so n is an exact number of fixed steps; world.Step counts
  // frames instead.
  static void Steps(int n) {
    for (int i = 0; i < n; ++i) Physics::Instance().FixedStep(Time::FixedDeltaTime());
  }
  using Events = std::vector<std::string>;
};

// A static trigger cube of size 2 at the origin.
SceneObject& MakeZone() {
  // The zone gets no Rigidbody, so it is static and a pair with it needs a body on the other side.
  SceneObject& zone = CreateObject("Zone");
  zone.AddComponent<BoxCollider>().SetSize({2, 2, 2});
  zone.GetComponent<BoxCollider>()->SetIsTrigger(true);
  zone.AddComponent<EventRecorder>();
  return zone;
}

// A ball of radius 0.25 with a body that gravity leaves alone.
SceneObject& MakeBall(Vec3 at, bool kinematic) {
  SceneObject& ball = CreateObject("Ball");
  ball.transform().SetPosition(at);
  ball.AddComponent<SphereCollider>().SetRadius(0.25f);
  Rigidbody& rb = ball.AddComponent<Rigidbody>();
  rb.SetUseGravity(false);
  rb.SetIsKinematic(kinematic);
  ball.AddComponent<EventRecorder>();
  return ball;
}

}  // namespace

// Runs the same passage twice, moved once by velocity and once by its transform, and expects the
// same events at the same places.
TEST_F(ContactTest, TriggerEnterAndExitFireOnceEachForABodyPassingThrough) {
  for (bool kinematic : {false, true}) {
    SceneObject& zone = MakeZone();
    SceneObject& ball = MakeBall({-3, 0, 0}, kinematic);
    if (!kinematic) ball.GetComponent<Rigidbody>()->SetVelocity({5, 0, 0});
    // 60 steps of 0.1 carry the centre from x = -3 to 3, well clear of the zone at both ends.
    for (int i = 0; i < 60; ++i) {
      if (kinematic) ball.transform().Translate({0.1f, 0, 0}, Space::World);  // 5 units/s as well
      Steps(1);
    }
    auto& z = *zone.GetComponent<EventRecorder>();
    auto& b = *ball.GetComponent<EventRecorder>();
    EXPECT_EQ(z.events, (Events{"enter:Ball", "exit:Ball"})) << "kinematic " << kinematic;
    EXPECT_EQ(b.events, (Events{"enter:Zone", "exit:Zone"})) << "kinematic " << kinematic;
    // Within one step (0.1) of the exact overlap: the surfaces meet at x = -1.25 and part at 1.25.
    ASSERT_EQ(b.positions.size(), 2u);
    // Going up from -3 in tenths, the centre skips from -1.3 to -1.2, so the enter is due at -1.2;
    // likewise the exit is due at 1.3, the first position past 1.25.
    EXPECT_GE(b.positions[0].x, -1.25f);
    EXPECT_LT(b.positions[0].x, -1.15f);
    EXPECT_GE(b.positions[1].x, 1.25f);
    EXPECT_LT(b.positions[1].x, 1.35f);
    // Removed at once, so the next case does not meet this zone and ball.
    DestroyImmediate(zone);
    DestroyImmediate(ball);
  }
}

TEST_F(ContactTest, ExitFiresWhenTheBodyIsDisabledOrDestroyedInside) {
  SceneObject& zone = MakeZone();
  SceneObject& ball = MakeBall({0.5f, 0, 0}, false);
  auto& z = *zone.GetComponent<EventRecorder>();
  auto& b = *ball.GetComponent<EventRecorder>();
  // Frames and fixed steps do not line up one to one, so a single frame need not contain a physics
  // step.
  world.Step(2);
  EXPECT_EQ(z.events, (Events{"enter:Ball"}));

  ball.GetComponent<Collider>()->SetEnabled(false);  // at once, no step needed
  EXPECT_EQ(z.events, (Events{"enter:Ball", "exit:Ball"}));
  EXPECT_EQ(b.events, (Events{"enter:Zone", "exit:Zone"}));
  ball.GetComponent<Collider>()->SetEnabled(true);
  world.Step(2);
  ball.SetActive(false);
  ball.SetActive(true);
  world.Step(2);
  // The enters come from the start, the collider switched back on and the object made active
  // again; the exits from the collider switched off and the object made inactive.
  EXPECT_EQ(z.Count("enter:Ball"), 3);
  EXPECT_EQ(z.Count("exit:Ball"), 2);

  EXPECT_EQ(b.Count("exit:Zone"), 1);  // inactive objects hear nothing
  // The test shares ownership of a new, empty list, so it can still be read once the ball and its
  // recorder are gone.
  b.sink = std::make_shared<Events>();
  auto heardByBall = b.sink;
  Destroy(ball);
  world.Step();
  EXPECT_EQ(z.events.back(), "exit:Ball");
  EXPECT_EQ(z.Count("exit:Ball"), 3);
  EXPECT_TRUE(heardByBall->empty());  // nor do dying ones
  world.Step(5);
  // Three enters and three exits; the five extra frames must not report the dead ball again.
  EXPECT_EQ(z.events.size(), 6u);

  // Without its body a collider is static: the pair with the static zone ends.
  SceneObject& other = MakeBall({-0.5f, 0, 0}, true);
  world.Step(2);
  EXPECT_EQ(z.events.back(), "enter:Ball");
  // Only the body goes. The collider stays where it is, still overlapping the zone, so the exit
  // comes from the change to static and not from movement.
  Destroy(*other.GetComponent<Rigidbody>());
  world.Step(3);
  EXPECT_EQ(z.events.back(), "exit:Ball");
  // The six events from the first ball plus one enter and one exit from this one.
  EXPECT_EQ(z.events.size(), 8u);
  EXPECT_TRUE(world.Errors().empty());
}

TEST_F(ContactTest, TriggerPairsNeedABodyOnEitherSideAndNotTheSameBody) {
  SceneObject& zone = MakeZone();
  SceneObject& post = CreateObject("Post");
  post.AddComponent<BoxCollider>();
  post.AddComponent<EventRecorder>();
  world.Step(3);
  EXPECT_TRUE(zone.GetComponent<EventRecorder>()->events.empty());  // static with static

  // The post already overlaps the zone and does not move; gaining a body is enough to begin the
  // pair.
  post.AddComponent<Rigidbody>().SetIsKinematic(true);
  world.Step(2);
  EXPECT_EQ(zone.GetComponent<EventRecorder>()->events, (Events{"enter:Post"}));

  // A trigger below a body does not report the body's own colliders.
  SceneObject& sensor = CreateObject("Sensor", &post.transform());
  sensor.AddComponent<SphereCollider>().SetIsTrigger(true);
  sensor.AddComponent<EventRecorder>();
  world.Step(2);
  // The sensor sits at the origin inside both the post's box and the zone, yet hears only the
  // zone. Both of those are triggers, so this also shows that two triggers report each other.
  EXPECT_EQ(sensor.GetComponent<EventRecorder>()->events, (Events{"enter:Zone"}));
}

TEST_F(ContactTest, ChildTriggerOfABodyReportsToItsObjectAndTheBodysObject) {
  SceneObject& wall = CreateObject("Wall");
  wall.transform().SetPosition({3, 0, 0});
  wall.AddComponent<BoxCollider>();
  wall.AddComponent<EventRecorder>();
  SceneObject& carrier = CreateObject("Carrier");
  Rigidbody& rb = carrier.AddComponent<Rigidbody>();
  rb.SetUseGravity(false);
  carrier.AddComponent<EventRecorder>();
  SceneObject& sensor = CreateObject("Sensor", &carrier.transform());
  sensor.transform().SetLocalPosition({1, 0, 0});
  sensor.AddComponent<SphereCollider>().SetIsTrigger(true);
  sensor.AddComponent<EventRecorder>();
  rb.SetVelocity({2, 0, 0});
  // 30 steps of 0.02 s at 2 units/s cover 1.2, which takes the sensor's front from 1.5 to 2.7,
  // past the wall's face.
  Steps(30);  // the sensor (0.5 to 1.5 ahead) reaches the wall's face at 2.5
  EXPECT_EQ(sensor.GetComponent<EventRecorder>()->events, (Events{"enter:Wall"}));
  // The carrier has no collider of its own; it hears the event because the sensor belongs to its
  // body.
  EXPECT_EQ(carrier.GetComponent<EventRecorder>()->events, (Events{"enter:Wall"}));
  // The wall is told of the collider's object, not of the object that holds the body.
  EXPECT_EQ(wall.GetComponent<EventRecorder>()->events, (Events{"enter:Sensor"}));
  EXPECT_NEAR(sensor.transform().Position().x, carrier.transform().Position().x + 1, 1e-5f);
}

TEST_F(ContactTest, CollisionEnterCarriesContactPointsOncePerBegin) {
  MakeFloor().AddComponent<EventRecorder>();
  SceneObject& box = MakeBox("Box", {0, 3, 0});
  box.AddComponent<EventRecorder>();
  world.StepSeconds(3.0f);  // falls, lands and rests
  auto& b = *box.GetComponent<EventRecorder>();
  auto& f = *Find("Floor")->GetComponent<EventRecorder>();
  // One event for the whole landing and rest: a contact that lasts is not reported again.
  ASSERT_EQ(b.events, (Events{"collision:Floor"}));
  ASSERT_EQ(f.events, (Events{"collision:Box"}));

  const Collision& onBox = b.collisions[0];
  EXPECT_EQ(onBox.collider.Get(), Find("Floor")->GetComponent<Collider>());
  EXPECT_FALSE(onBox.rigidbody);  // the floor is static
  ASSERT_FALSE(onBox.contacts.empty());
  for (const ContactPoint& p : onBox.contacts) {
    // Midway between the surfaces: the box's bottom has sunk by the separation into the floor's top at 0.
    EXPECT_LE(p.separation, Physics::kContactEnterDistance);
    // For example, a separation of -0.01 puts the point at y = -0.005. The tolerance allows for a
    // slight tilt or offset at the moment of landing.
    EXPECT_NEAR(p.point.y, p.separation / 2, 2e-3f);
    EXPECT_LE(std::fabs(p.point.x), 0.51f);
    EXPECT_NEAR(p.normal.y, 1.0f, 1e-3f);  // from the floor towards the box
    // Each side receives its own view of the contact, with its own collider as thisCollider.
    EXPECT_EQ(p.thisCollider.Get(), box.GetComponent<Collider>());
  }
  EXPECT_GT(onBox.relativeVelocity.y, 5.0f);  // the floor's velocity minus the falling box's

  const Collision& onFloor = f.collisions[0];
  EXPECT_EQ(onFloor.rigidbody.Get(), box.GetComponent<Rigidbody>());
  // The floor sees the same points, but with normal and relative velocity reversed.
  EXPECT_EQ(onFloor.contacts.size(), onBox.contacts.size());
  EXPECT_NEAR(onFloor.contacts[0].normal.y, -1.0f, 1e-3f);
  EXPECT_LT(onFloor.relativeVelocity.y, -5.0f);

  // Lifted off and dropped again: a new begin.
  box.transform().SetPosition({0, 2, 0});
  world.StepSeconds(2.0f);
  EXPECT_EQ(b.Count("collision:Floor"), 2);
}

TEST_F(ContactTest, CollisionsNeedADynamicBody) {
  SceneObject& wall = CreateObject("Wall");
  wall.AddComponent<BoxCollider>();
  wall.AddComponent<EventRecorder>();
  SceneObject& pusher = MakeBall({-2, 0, 0}, true);
  // The pusher ends at x = 0, deep inside the wall, having first touched its face with the centre
  // at -0.75.
  for (int i = 0; i < 20; ++i) {
    pusher.transform().Translate({0.1f, 0, 0}, Space::World);
    Steps(1);
  }
  EXPECT_TRUE(wall.GetComponent<EventRecorder>()->events.empty());  // kinematic into static

  // The wall turns dynamic while already overlapped, which begins the collision without any
  // approach. The kinematic ball then hears it too.
  wall.AddComponent<Rigidbody>().SetUseGravity(false);
  Steps(2);
  EXPECT_EQ(wall.GetComponent<EventRecorder>()->events, (Events{"collision:Ball"}));
  EXPECT_EQ(pusher.GetComponent<EventRecorder>()->events, (Events{"collision:Wall"}));
}

TEST_F(ContactTest, OnlyActiveEnabledComponentsHearAndExceptionsStayContained) {
  struct Thrower : Behaviour {
    void OnTriggerEnter(Collider&) override { throw std::runtime_error("bad handler"); }
  };
  SceneObject& zone = CreateObject("Zone");
  zone.AddComponent<BoxCollider>().SetIsTrigger(true);
  auto& off = zone.AddComponent<EventRecorder>();
  off.SetEnabled(false);
  // Stands between the two recorders, so the second one hearing the event shows that an exception
  // does not cut delivery short.
  zone.AddComponent<Thrower>();
  auto& on = zone.AddComponent<EventRecorder>();
  MakeBall({0, 0, 0}, true);
  world.Step(2);
  EXPECT_TRUE(off.events.empty());
  EXPECT_EQ(on.events, (Events{"enter:Ball"}));
  // The ball stays in the zone, so there is one enter, one throw and one logged error, naming the
  // component and the handler.
  ASSERT_EQ(world.Errors().size(), 1u);
  EXPECT_NE(world.Errors()[0].find("Thrower.OnTriggerEnter"), std::string::npos);
  EXPECT_NE(world.Errors()[0].find("bad handler"), std::string::npos);
}

TEST_F(ContactTest, TriggerTurnedSolidFallsAndCollides) {
  // A weapon held as a kinematic trigger inside a static body mesh, then let go.
  MakeFloor().AddComponent<EventRecorder>();
  SceneObject& body = CreateObject("Body");
  body.transform().SetPosition({0, 2, 0});
  body.AddComponent<MeshCollider>().SetSharedMesh(CubeMesh(1));
  body.AddComponent<EventRecorder>();
  SceneObject& pipe = CreateObject("Pipe");
  // The pipe's half height is 0.1, so its underside is at 2.6, clear of the body's top at 2.5.
  pipe.transform().SetPosition({0, 2.7f, 0});
  BoxCollider& pc = pipe.AddComponent<BoxCollider>();
  pc.SetSize({2, 0.2f, 0.2f});
  pc.SetIsTrigger(true);
  Rigidbody& rb = pipe.AddComponent<Rigidbody>();
  rb.SetIsKinematic(true);
  pipe.AddComponent<EventRecorder>();
  world.Step(2);
  EXPECT_TRUE(body.GetComponent<EventRecorder>()->events.empty());
  // It now spans 2.35 to 2.55, across the top face at 2.5.
  pipe.transform().SetPosition({0, 2.45f, 0});  // into the body's top
  world.Step(2);
  EXPECT_EQ(body.GetComponent<EventRecorder>()->events, (Events{"enter:Pipe"}));

  // Moved out before it turns solid, so it starts with a gap of 0.1 and lands instead of beginning
  // in overlap.
  pipe.transform().SetPosition({0, 2.7f, 0});  // clear of the body again
  pc.SetIsTrigger(false);
  rb.SetIsKinematic(false);
  world.StepSeconds(3.0f);
  // It lands on the body's top (a static mesh) and stays there.
  EXPECT_NEAR(pipe.transform().Position().y, 2.6f, 0.02f);
  // The trigger pair must end before the solid one begins; the same two colliders go from one kind
  // of event to the other.
  EXPECT_EQ(body.GetComponent<EventRecorder>()->events, (Events{"enter:Pipe", "exit:Pipe", "collision:Pipe"}));
  EXPECT_EQ(pipe.GetComponent<EventRecorder>()->events, (Events{"enter:Body", "exit:Body", "collision:Body"}));
}

// Covers both kinds of contact with a mesh that is replaced all the time: a trigger lying across
// its surface and a box resting on it.
TEST_F(ContactTest, ReBakingAMeshColliderEveryFrameKeepsItsContacts) {
  SceneObject& body = CreateObject("Body");
  MeshCollider& mc = body.AddComponent<MeshCollider>();
  mc.SetSharedMesh(FloorMesh(0));
  auto& heard = body.AddComponent<EventRecorder>();
  SceneObject& pipe = CreateObject("Pipe");
  pipe.transform().SetPosition({-2, 0, 0});
  pipe.AddComponent<BoxCollider>().SetIsTrigger(true);
  pipe.AddComponent<Rigidbody>().SetIsKinematic(true);
  SceneObject& box = MakeBox("Box", {2, 0.6f, 0});
  for (int i = 0; i < 90; ++i) {
    // Replaced before every frame, so no contact can depend on the mesh object staying the same.
    // If a swap ended contacts, the lists would fill with repeated enters, exits and collisions.
    mc.SetSharedMesh(FloorMesh(0));  // a fresh mesh with the same triangles, as a bake makes
    world.Step();
  }
  EXPECT_EQ(heard.events, (Events{"enter:Pipe", "collision:Box"}));
  // The box drops from 0.6 and rests with its centre at 0.5, so the surface also stays solid
  // through the swaps.
  EXPECT_NEAR(box.transform().Position().y, 0.5f, 0.01f);
}
