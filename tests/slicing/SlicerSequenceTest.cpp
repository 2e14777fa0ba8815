#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "cutting/CutterTarget.h"
#include "cutting/ProceduralMesh.h"
#include "slicing/Slicer.h"
#include "slicing/SlicerCutSequencer.h"
#include "tests/support/TestWorld.h"

using namespace core;
using namespace MeshCutter;
using namespace MeshCutter::Demo;

namespace {

using QueueWorld = testing_support::TestWorld;

// Advances one sequence per frame, as a blade does.
struct SequenceOwner : Behaviour {
  // Shared with the test, which goes on reading the sequence; while it is null, Update does
  // nothing.
  std::shared_ptr<SlicerCutSequencer> sequencer;
  void Update() override {
    if (sequencer) sequencer->UpdateVictimCutting(Time::DeltaTime());
  }
};

// A cut result as the Cutter builds it: a root at `rootPosition` holding a
// piece with a cube mesh of edge 0.5 around `meshCentre` (piece space) and two
// material slots.
SceneObject& Piece(const std::string& name, Vec3 rootPosition, Vec3 meshCentre,
                   const std::shared_ptr<Material>& material) {
  SceneObject& root = CreateObject("[Cutterd]" + name);
  root.transform().SetPosition(rootPosition);
  SceneObject& piece = CreateObject("Split Object", &root.transform());
  auto mesh = std::make_shared<MeshData>(ProceduralMesh::Cube(0.5f, 1));
  // Moves the vertices and not the transform, so a piece's position says nothing about its side of
  // the plane; that has to come from the mesh centre. The bounds must be recalculated afterwards,
  // or they would still describe a cube around the origin.
  for (Vec3& v : mesh->vertices) v = v + meshCentre;
  mesh->RecalculateBounds();
  piece.AddComponent<MeshFilter>().SetMesh(mesh);
  piece.AddComponent<MeshRenderer>().SetSharedMaterials({material, material});
  return piece;
}

std::shared_ptr<const CutterPlane> Plane(Vec3 position, Vec3 normal) {
  return std::make_shared<const CutterPlane>(position, normal);
}

SlicerCutSequenceArgs Args(std::shared_ptr<Material> material, Ref<SceneObject> effect = {}) {
  SlicerCutSequenceArgs args;
  // The lifetime is the drifting time before the fade, and the speed is the length of the velocity
  // one cut adds. A null material is allowed and means that there is no fade material.
  args.LifeTime = 1.58f;
  args.Speed = 0.1f;
  args.OverrideMaterial = std::move(material);
  args.EffectPrefab = effect;
  return args;
}

// Frames of 1/60 s, summed in float as the owner sums them, until `seconds`.
int FramesToReach(float seconds) {
  const float dt = Engine::FrameTime();
  float t = 0.0f;
  int frames = 0;
  // Repeats the owner's additions instead of dividing, so that rounding falls the same way and the
  // result is right to the frame. For 0.04 s the sums are about 0.017, 0.033 and 0.05, which gives
  // 3; zero seconds give 0.
  while (t < seconds) {
    t += dt;
    ++frames;
  }
  return frames;
}

void ExpectVec(Vec3 actual, Vec3 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5f);
  EXPECT_NEAR(actual.y, expected.y, 1e-5f);
  EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

}  // namespace

TEST(SlicerCutSequencer, PiecesDriftAwayFromThePlaneAndVelocitiesAdd) {
  QueueWorld world;
  auto skin = std::make_shared<Material>("Skin");
  Slicer& parent = CreateObject("Parent").AddComponent<Slicer>();
  auto sequencer = std::make_shared<SlicerCutSequencer>(Args(skin));

  // First cut: plane x = 0, normal +x; pieces on either side.
  SceneObject& left = Piece("box0", {0, 1, 0}, {0.5f, 0, 0}, skin);
  SceneObject& right = Piece("box1", {0, 1, 0}, {-0.5f, 0, 0}, skin);
  // The centre of box0 lies at world x = 0.5, on the side the normal points to, so it gets +0.1
  // along x; box1 at x = -0.5 gets -0.1.
  sequencer->Add({left, right}, Plane({0, 0, 0}, {1, 0, 0}), parent);
  ASSERT_EQ(sequencer->Slicers().size(), 2u);
  Slicer& drifting = *sequencer->Slicers()[0];
  ExpectVec(drifting.Velocity(), {0.1f, 0, 0});
  ExpectVec(sequencer->Slicers()[1]->Velocity(), {-0.1f, 0, 0});

  // Each piece became a target of its own, under its result root.
  for (SceneObject* piece : {&left, &right}) {
    const Slicer& slicer = piece->RequireComponent<Slicer>();
    EXPECT_EQ(slicer.Sequencer(), sequencer);
    EXPECT_EQ(slicer.CutTarget().TryGet(), piece->GetComponent<CutterTarget>());
    EXPECT_EQ(piece->RequireComponent<CutterTarget>().Mesh().TryGet(), &piece->transform());
    EXPECT_EQ(&slicer.Root(), piece->transform().Parent());
    // The box is fitted to the piece's mesh.
    ExpectVec(piece->RequireComponent<BoxCollider>().size(), {0.5f, 0.5f, 0.5f});
  }

  // Cutting the piece that drifts at (0.1, 0, 0) again by a +x plane: (0.2, 0, 0) and (0, 0, 0).
  SceneObject& a = Piece("again0", {0, 1, 0}, {0.75f, 0, 0}, skin);
  SceneObject& b = Piece("again1", {0, 1, 0}, {0.25f, 0, 0}, skin);
  // Measured from x = 0.5, the centres lie at +0.25 and -0.25. The new 0.1 is added to the
  // inherited 0.1 for the first piece and cancels it for the second.
  sequencer->Add({a, b}, Plane({0.5f, 0, 0}, {1, 0, 0}), drifting);
  // Adding the halves does not take out the piece they came from; the caller has to do that. Two
  // pieces plus two new ones less this one leaves three.
  sequencer->Remove(drifting);
  ASSERT_EQ(sequencer->Slicers().size(), 3u);
  ExpectVec(a.RequireComponent<Slicer>().Velocity(), {0.2f, 0, 0});
  ExpectVec(b.RequireComponent<Slicer>().Velocity(), {0, 0, 0});
  sequencer->Remove(drifting);  // not in the list any more: nothing
  EXPECT_EQ(sequencer->Slicers().size(), 3u);
}

TEST(SlicerCutSequencer, ACentreOnThePlaneGoesToTheNegativeSide) {
  QueueWorld world;
  auto skin = std::make_shared<Material>("Skin");
  Slicer& parent = CreateObject("Parent").AddComponent<Slicer>();
  auto sequencer = std::make_shared<SlicerCutSequencer>(Args(skin));
  SceneObject& onPlane = Piece("tie0", {2, 0, 0}, {0, 0, 0}, skin);
  SceneObject& above = Piece("tie1", {2, 0, 0}, {0, 1, 0}, skin);
  // The centre (2, 0, 0) has a distance of exactly 0 along the normal (0, 1, 0), so the positive
  // side requires a distance strictly above zero. The other centre is at distance 1.
  sequencer->Add({onPlane, above}, Plane({0, 0, 0}, {0, 1, 0}), parent);
  ExpectVec(onPlane.RequireComponent<Slicer>().Velocity(), {0, -0.1f, 0});
  ExpectVec(above.RequireComponent<Slicer>().Velocity(), {0, 0.1f, 0});
}

TEST(SlicerCutSequencer, ThePlaneGoesToWorldSpaceThroughTheFirstPiece) {
  QueueWorld world;
  auto skin = std::make_shared<Material>("Skin");
  Slicer& parent = CreateObject("Parent").AddComponent<Slicer>();
  SceneObject& effect = Engine::CreateTemplate("Spark");

  // Pieces turned 90 degrees about z (local +x is world +y) and stretched 4x
  // along local x. A local plane x = 0.1 with normal (1, 1, 0) is, in world
  // space, the plane through (5, 0.4, 0) whose normal is (-1, 0.25, 0)
  // normalised: the normal goes through the inverse transpose (rotation alone
  // would give (-1, 1, 0)).
  auto place = [](SceneObject& piece) {
    piece.transform().SetRotation(Quat::Euler(0, 0, 90));
    piece.transform().SetLocalScale({4, 1, 1});
  };
  SceneObject& p0 = Piece("s0", {5, 0, 0}, {0.3f, 0, 0}, skin);
  SceneObject& p1 = Piece("s1", {5, 0, 0}, {-0.3f, 0, 0}, skin);
  place(p0);
  place(p1);
  auto sequencer = std::make_shared<SlicerCutSequencer>(Args(skin, effect));
  // Both pieces must be in place by now, as the plane is converted with the first one's transform.
  // Dividing the normal (1, 1, 0) by the scale gives (0.25, 1, 0), and the quarter turn makes that
  // (-1, 0.25, 0).
  sequencer->Add({p0, p1}, Plane({0.1f, 0, 0}, {1, 1, 0}), parent);

  const Vec3 n = Vec3(-1, 0.25f, 0).Normalized();
  ExpectVec(p0.RequireComponent<Slicer>().Velocity(), n * 0.1f);  // centre (5, 1.2): positive side
  // Its centre is (5, -1.2, 0), 1.6 below the plane's point along world y; times the normal's
  // positive y part, that is a negative distance.
  ExpectVec(p1.RequireComponent<Slicer>().Velocity(), n * -0.1f);
  // One effect at the mean centre, looking along the world normal.
  ASSERT_EQ(sequencer->Effects().size(), 1u);
  const Transform& e = sequencer->Effects()[0]->transform();
  // The centres (5, 1.2, 0) and (5, -1.2, 0) average to this point, which is not the plane's own
  // point (5, 0.4, 0).
  ExpectVec(e.Position(), {5, 0, 0});
  ExpectVec(e.Forward(), n);
  EXPECT_EQ(e.Parent(), nullptr);
}

TEST(SlicerCutSequencer, FadesOnOneMaterialCopyAndRemovesEverythingAfterTheFade) {
  QueueWorld world;
  auto skin = std::make_shared<Material>("Skin");
  auto fade = std::make_shared<Material>("Dissolve");
  SceneObject& effect = Engine::CreateTemplate("Spark");
  Slicer& parent = CreateObject("Parent").AddComponent<Slicer>();
  auto sequencer = std::make_shared<SlicerCutSequencer>(Args(fade, effect));
  int ended = 0;
  // Captures the pointer by reference: a copy held by a handler inside the sequence's own event
  // would keep the sequence alive in a cycle.
  sequencer->OnEnded.Subscribe([&](SlicerCutSequencer& s) {
    EXPECT_EQ(&s, sequencer.get());
    ++ended;
  });
  SceneObject& p0 = Piece("f0", {0, 0, 0}, {0.3f, 0, 0}, skin);
  SceneObject& p1 = Piece("f1", {0, 0, 0}, {-0.3f, 0, 0}, skin);
  sequencer->Add({p0, p1}, Plane({0, 0, 0}, {1, 0, 0}), parent);
  SceneObject& p2 = Piece("g0", {0, 0, 0}, {0.6f, 0, 0}, skin);
  SceneObject& p3 = Piece("g1", {0, 0, 0}, {0.4f, 0, 0}, skin);
  // Cuts p0 again, so three pieces with different velocities and two effects, one per cut, share
  // the lifetime and the fade.
  sequencer->Add({p2, p3}, Plane({0.5f, 0, 0}, {1, 0, 0}), p0.RequireComponent<Slicer>());
  // Comes before the Destroy below so that the sequence does not keep a Slicer whose object is
  // going away.
  sequencer->Remove(p0.RequireComponent<Slicer>());
  Destroy(p0.transform().Parent()->sceneObject());  // what the blade does with the piece it cut
  ASSERT_EQ(sequencer->Effects().size(), 2u);
  // Ref turns false once its object is destroyed, which lets the end of the test ask about objects
  // that a plain reference could no longer reach.
  std::vector<Ref<SceneObject>> roots, effects;
  for (SceneObject* piece : {&p1, &p2, &p3}) roots.emplace_back(piece->transform().Parent()->sceneObject());
  for (const auto& e : sequencer->Effects()) effects.push_back(e);

  CreateObject("Owner").AddComponent<SequenceOwner>().sequencer = sequencer;
  // The fade starts in the first frame whose summed time reaches the lifetime.
  const int fadeFrame = FramesToReach(1.58f);
  // Stops one frame short to pin the start exactly: 94 frames of 1/60 s make about 1.567 s, below
  // 1.58, and the 95th brings about 1.583 s.
  world.Step(fadeFrame - 1);
  EXPECT_FALSE(sequencer->IsDestructioning());
  ExpectVec(p1.transform().Position(), {-0.1f * sequencer->Time(), 0, 0});  // drifted so far
  world.Step();
  ASSERT_TRUE(sequencer->IsDestructioning());
  const Vec3 frozen = p1.transform().Position();

  // Every slot of every piece holds the one copy; the asset stays untouched.
  const std::shared_ptr<Material> copy = sequencer->FadeMaterial();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, fade);
  for (SceneObject* piece : {&p1, &p2, &p3}) {
    const auto& slots = piece->RequireComponent<MeshRenderer>().sharedMaterials();
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0], copy);
    EXPECT_EQ(slots[1], copy);
    // A fading piece refuses further cuts, although its lifetime has long outlasted the warm-up.
    EXPECT_FALSE(piece->RequireComponent<Slicer>().CanCut());
  }

  // The fade job starts in the next drain and squares its time: up to 1 after 2.5 s.
  const int fadeFrames = FramesToReach(SlicerCutSequencer::kDestructionDuration);
  // Below any value of the fade, so the first frame passes the rising check even at 0. Squaring
  // makes the rise slow at first: halfway, after 1.25 s, the value is 0.25.
  float last = -1.0f;
  for (int i = 1; i < fadeFrames; ++i) {
    world.Step();
    const float value = copy->GetFloat("_Destruction");
    EXPECT_GT(value, last);
    EXPECT_LT(value, 1.0f);
    last = value;
    ASSERT_TRUE(roots[0]) << "removed after " << i << " frames of fade";
  }
  EXPECT_EQ(p1.transform().Position(), frozen);  // no drift while fading
  EXPECT_EQ(ended, 0);
  world.Step();
  // The value must land on 1 exactly, not overshoot it with the last frame's time, and the removal
  // and the event belong to this same frame. The test's own pointer keeps the copy readable after
  // the pieces are gone.
  EXPECT_EQ(copy->GetFloat("_Destruction"), 1.0f);
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(sequencer->HasEnded());
  for (const auto& r : roots) EXPECT_FALSE(r);
  for (const auto& e : effects) EXPECT_FALSE(e);
  EXPECT_FALSE(fade->HasProperty("_Destruction"));
  // Ended: the owner's steps change nothing any more.
  const float time = sequencer->Time();
  world.Step(3);
  EXPECT_EQ(sequencer->Time(), time);
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(world.Errors().empty());
}

TEST(SlicerCutSequencer, AddNeedsPiecesAndAPlane) {
  QueueWorld world;
  Slicer& parent = CreateObject("Parent").AddComponent<Slicer>();
  auto sequencer = std::make_shared<SlicerCutSequencer>(Args(nullptr));
  // Each call breaks one condition and keeps the other, so neither exception can hide the other.
  EXPECT_THROW(sequencer->Add({}, Plane({0, 0, 0}, {1, 0, 0}), parent), std::invalid_argument);
  SceneObject& piece = Piece("p", {0, 0, 0}, {0, 0, 0}, nullptr);
  EXPECT_THROW(sequencer->Add({piece}, nullptr, parent), std::invalid_argument);
}

TEST(SlicerCutSequencer, WithoutAnOverrideMaterialThePiecesAreStillRemoved) {
  QueueWorld world;
  auto skin = std::make_shared<Material>("Skin");
  Slicer& parent = CreateObject("Parent").AddComponent<Slicer>();
  auto sequencer = std::make_shared<SlicerCutSequencer>(Args(nullptr));
  SceneObject& piece = Piece("bare", {0, 0, 0}, {0.3f, 0, 0}, skin);
  sequencer->Add({piece}, Plane({0, 0, 0}, {1, 0, 0}), parent);
  Ref<SceneObject> root(piece.transform().Parent()->sceneObject());
  CreateObject("Owner").AddComponent<SequenceOwner>().sequencer = sequencer;
  // Lifetime and fade take 4.08 s together; the extra 0.1 s, about six frames, covers rounding and
  // the wait for the queue to start the job.
  world.StepSeconds(1.58f + 2.5f + 0.1f);
  EXPECT_FALSE(root);
  EXPECT_TRUE(sequencer->HasEnded());
  // Without an override the fade must not fall back on the pieces' own material, which other
  // objects may share.
  EXPECT_FALSE(skin->HasProperty("_Destruction"));
  EXPECT_TRUE(world.Errors().empty());
}

TEST(Slicer, WarmsUpForATenthOfASecondAndCutsOnce) {
  QueueWorld world;
  SceneObject& object = CreateObject("Crate");
  CutterTarget& target = object.AddComponent<CutterTarget>();
  Rigidbody& body = object.AddComponent<Rigidbody>();
  Slicer& slicer = object.AddComponent<Slicer>();
  EXPECT_FALSE(slicer.CanCut());
  float age = 0.0f;
  // The margin of 1e-4 keeps the loop clear of a sum that lands almost on 0.1. At 1/60 s it checks
  // five frames, up to about 0.083 s; the two steps after it reach about 0.117 s, clearly past the
  // limit.
  while (age + Engine::FrameTime() < 0.1f - 1e-4f) {
    world.Step();
    age += Engine::FrameTime();
    EXPECT_FALSE(slicer.CanCut()) << "after " << age << " s";
  }
  world.Step(2);
  EXPECT_TRUE(slicer.CanCut());
  EXPECT_EQ(slicer.CutTarget().TryGet(), &target);  // found before the first frame
  EXPECT_EQ(&slicer.Root(), &object.transform());   // no root set: itself

  // An explicit refusal holds even though the warm-up is over.
  slicer.SetCanCut(false);
  EXPECT_FALSE(slicer.CanCut());
  int raised = 0;
  slicer.OnCutted.Subscribe([&] { ++raised; });
  EXPECT_FALSE(body.isKinematic());
  // Marks the object as cut, makes its body kinematic so that physics no longer moves it, and
  // raises the event once.
  slicer.Cutted();
  EXPECT_TRUE(slicer.IsCutted());
  EXPECT_TRUE(body.isKinematic());
  EXPECT_EQ(raised, 1);
}

TEST(Slicer, ACopyRemapsItsRootAndTargetAndBelongsToNoSequence) {
  QueueWorld world;
  SceneObject& original = Engine::CreateTemplate("Model");
  SceneObject& mesh = CreateObject("Mesh", &original.transform());
  CutterTarget& target = original.AddComponent<CutterTarget>();
  target.SetMesh(Ref<Transform>(mesh.transform()));
  Slicer& slicer = original.AddComponent<Slicer>();
  slicer.SetRoot(Ref<Transform>(original.transform()));
  slicer.SetCutTarget(target);
  slicer.SetSequencer(std::make_shared<SlicerCutSequencer>(Args(nullptr)));
  // Set to differ from a fresh Slicer, as is the sequencer above, so that a value carried into the
  // copy would show.
  slicer.SetIscutting(true);

  SceneObject& copy = Instantiate(original);
  const Slicer& copied = copy.RequireComponent<Slicer>();
  // The root pointed at the original itself, so the copy has to point at its own transform;
  // otherwise handling the copy's root would act on the original.
  EXPECT_EQ(&copied.Root(), &copy.transform());
  EXPECT_EQ(copied.CutTarget().TryGet(), copy.GetComponent<CutterTarget>());
  EXPECT_EQ(copied.Sequencer(), nullptr);
  EXPECT_FALSE(copied.Iscutting());
}
