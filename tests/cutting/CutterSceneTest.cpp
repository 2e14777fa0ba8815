// The Cutter in a scene: snapshots of static and skinned targets, result
// objects and their names, scale rules, materials, event order, failures,
// animated pieces, and the worker's end when the cutter goes away.

#include <dirent.h>
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/anim/Animator.h"
#include "core/anim/RuntimeAnimatorController.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/math/Quat.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "cutting/Cutter.h"
#include "cutting/CutterTarget.h"
#include "cutting/ProceduralMesh.h"
#include "cutting/TargetSnapshot.h"
#include "platform/ragdoll/Humanoid.h"
#include "tests/support/TestWorld.h"

using namespace MeshCutter;
using core::Quat;
using core::SceneObject;
using core::Transform;
using core::Vec3;
using testing_support::TestWorld;

namespace {

// Builds small scenes, hands targets to a Cutter and checks what comes back. A request is
// snapshotted while Cut runs, worked on by the cutter's own thread, and reported in a later frame,
// so tests step the world with StepUntil until a callback, event or error shows up. Report gathers
// what one request delivered, and its order list is shared with event subscribers to prove the
// sequence. CubeTarget and HumanTarget supply the static and the skinned body. Geometry is judged
// in world space: bounds are taken before the cut and compared with the joined bounds of the
// pieces, mostly within this tolerance.
constexpr float kEps = 1e-4f;

// Steps frames until `done` holds; the worker runs meanwhile.
bool StepUntil(TestWorld& world, const std::function<bool()>& done, int maxFrames = 20000) {
  // The predicate runs several times per frame, so it must tolerate repeated calls. It is also
  // asked before the first step, so a condition that already holds costs no frame.
  for (int i = 0; i < maxFrames && !done(); ++i) {
    world.Step();
    // The pause gives the worker thread real time. With the default limit a condition that stays
    // false ends the wait after 20000 frames, which is at least 20 seconds.
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Axis-aligned box grown point by point. It starts inverted, lo at the largest float and hi at the
// smallest, so the first point added becomes both corners.
struct Bounds3 {
  Vec3 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  Vec3 hi{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
  void Add(Vec3 p) {
    lo = Vec3::Min(lo, p);
    hi = Vec3::Max(hi, p);
  }
  // The other box must hold at least one point. An empty one would bring in its inverted corners
  // and stretch this box over the whole float range.
  void Add(const Bounds3& b) {
    Add(b.lo);
    Add(b.hi);
  }
};

// Compares per axis, so eps bounds each component and not the distance. Tests pass an eps of 0
// where the value must match exactly.
void ExpectNearVec(Vec3 a, Vec3 b, float eps, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, eps) << what;
  EXPECT_NEAR(a.y, b.y, eps) << what;
  EXPECT_NEAR(a.z, b.z, eps) << what;
}

// World positions of what an object draws: a mesh filter's vertices through
// the object's matrix, or a skinned renderer's current pose.
std::vector<Vec3> WorldVertices(const SceneObject& object) {
  // An object with neither component yields an empty list, which leaves a box built from it
  // inverted.
  std::vector<Vec3> out;
  const Transform& t = object.transform();
  if (auto* filter = object.GetComponent<core::MeshFilter>()) {
    // The full matrix is used here because a mesh filter's vertices are unscaled local ones. The
    // skinned branch differs: its bake already contains the scale, so applying the matrix there
    // would scale it twice.
    const core::Mat4 m = t.LocalToWorldMatrix();
    for (const Vec3& v : filter->sharedMesh()->vertices) out.push_back(m.MultiplyPoint3x4(v));
  } else if (auto* skinned = object.GetComponent<core::SkinnedMeshRenderer>()) {
    core::MeshData baked;
    skinned->BakeMesh(baked);
    // The bake is the renderer's rigid frame in world units.
    for (const Vec3& v : baked.vertices) out.push_back(t.Position() + t.Rotation() * v);
  }
  return out;
}

// Take this before the result arrives when the target is auto-destroyed, because the target is
// then scaled to zero and its box collapses to a point.
Bounds3 WorldBounds(const SceneObject& object) {
  Bounds3 b;
  for (const Vec3& v : WorldVertices(object)) b.Add(v);
  return b;
}

// What one request reported, in order.
struct Report {
  // Filled by the callback and also by event handlers that tests subscribe, so one list shows how
  // callback and events interleave.
  std::vector<std::string> order;
  bool called = false;
  bool success = false;
  CutResultObjects objects;
  // Delivered on failure as well as on success.
  std::shared_ptr<const CutterPlane> plane;
  std::any userdata;
  // Frame in which the callback ran, used to prove that one request was handled later than
  // another.
  int frame = 0;

  // The returned function holds a pointer to this Report, so the Report must stay in place and
  // outlive the request it is passed to.
  CutterCallback Callback() {
    return [this](bool ok, const CutResultObjects& objs, std::shared_ptr<const CutterPlane> p, const std::any& data) {
      order.push_back("callback");
      called = true;
      success = ok;
      objects = objs;
      plane = std::move(p);
      userdata = data;
      frame = core::Time::FrameCount();
    };
  }
};

// Creates a new material per call, so pointer comparison in the tests tells assets apart even when
// names are equal.
std::shared_ptr<core::Material> NamedMaterial(const std::string& name) {
  auto m = std::make_shared<core::Material>();
  m->SetName(name);
  return m;
}

// A cube target: "Target" carrying the CutterTarget, its mesh on itself or on
// a child named `meshName`.
struct CubeTarget {
  SceneObject* object = nullptr;
  SceneObject* meshObject = nullptr;
  CutterTarget* target = nullptr;
  // Shared with the mesh filter, so a test can alter the mesh through this pointer and the next
  // snapshot sees the change.
  std::shared_ptr<core::MeshData> mesh;
  std::shared_ptr<core::Material> body = NamedMaterial("body");

  // With childMesh false the target object doubles as the mesh object and meshName has no effect;
  // the object stays named "Target". Result roots take their name from the mesh object, so
  // distinct names keep several cubes apart.
  explicit CubeTarget(bool childMesh = true, const std::string& meshName = "human") {
    object = &core::CreateObject("Target");
    meshObject = childMesh ? &core::CreateObject(meshName, &object->transform()) : object;
    // The cube has edge length 1 and is centred on its origin, so it spans -0.5 to 0.5 on each
    // axis. The planes chosen in the tests rely on that.
    mesh = std::make_shared<core::MeshData>(MeshCutter::ProceduralMesh::Cube(1.0f, 2));
    meshObject->AddComponent<core::MeshFilter>().SetSharedMesh(mesh);
    meshObject->AddComponent<core::MeshRenderer>().SetSharedMaterials({body});
    target = &object->AddComponent<CutterTarget>();
    target->SetMesh(&meshObject->transform());
  }
};

Cutter& MakeCutter(const std::string& name = "Cutter") { return core::CreateObject(name).AddComponent<Cutter>(); }

// Every world vertex of the left piece lies on the normal side of the world
// plane (or on it), every one of the right piece on the other side.
void ExpectSides(const CutResultObjects& pieces, Vec3 point, Vec3 normal) {
  // A failed ASSERT leaves just this helper, and the calling test carries on with its own checks.
  ASSERT_EQ(pieces.size(), 2u);
  for (size_t i = 0; i < 2; ++i)
    for (const Vec3& v : WorldVertices(*pieces[i])) {
      // The normal may have any length. Normalizing it makes d a distance in world units, so kEps
      // means the same for (0.3, 1, 0), whose length is about 1.04, as for a unit normal.
      const float d = Vec3::Dot(v - point, normal.Normalized());
      if (i == 0)
        ASSERT_GE(d, -kEps) << "left piece vertex behind the plane";
      else
        ASSERT_LE(d, kEps) << "right piece vertex in front of the plane";
    }
}

// ---- static targets ----

TEST(CutterStatic, ResultObjectsAreNamedPlacedAndDressed) {
  TestWorld world;
  CubeTarget cube;
  cube.object->transform().SetPosition({1, 2, 3});
  cube.object->transform().SetRotation(Quat::Euler(0, 30, 0));
  // Moves the mesh object off the target's origin, so the root's position and the piece's position
  // are different values and mixing them up would show.
  cube.meshObject->transform().SetLocalPosition({0.2f, 0, 0});
  auto cap = NamedMaterial("cap");
  cube.target->SetCutMaterial(cap);
  Cutter& cutter = MakeCutter();

  const Vec3 point = cube.meshObject->transform().Position() + Vec3(0, 0.1f, 0);
  const Vec3 normal(0.3f, 1, 0);
  // Taken before the cut: the target shrinks to nothing once it is cut.
  const Bounds3 before = WorldBounds(*cube.meshObject);
  const Vec3 meshPosition = cube.meshObject->transform().Position();
  const Vec3 targetPosition = cube.object->transform().Position();
  const Quat targetRotation = cube.object->transform().Rotation();
  // Local coordinates must be worked out now, because the inverse transform of the target's
  // hierarchy is lost once its scale becomes zero.
  const Vec3 localPoint = cube.meshObject->transform().InverseTransformPoint(point);
  Report report;
  // The user data is built as a std::string because any_cast demands the exact stored type; a
  // plain literal would be held as a character pointer.
  cutter.Cut(cube.target, point, normal, report.Callback(), std::string("req"));
  EXPECT_FALSE(report.called) << "the result arrives in a later frame";
  ASSERT_TRUE(StepUntil(world, [&] { return report.called; }));

  ASSERT_TRUE(report.success);
  ASSERT_EQ(report.objects.size(), 2u);
  EXPECT_EQ(std::any_cast<std::string>(report.userdata), "req");
  for (int i = 0; i < 2; ++i) {
    const std::string index = std::to_string(i);
    // The index appears twice: piece 1 is "Split Object 1" under the root "[Cutterd]human1". Index
    // 0 is the piece on the normal side of the plane, as ExpectSides checks below.
    SceneObject* piece = core::Find("[Cutterd]human" + index + "/Split Object " + index);
    ASSERT_NE(piece, nullptr) << i;
    EXPECT_EQ(piece, report.objects[static_cast<size_t>(i)].Get());
    const Transform& root = *piece->transform().Parent();
    EXPECT_EQ(root.Parent(), nullptr);
    ExpectNearVec(root.Position(), targetPosition, kEps, "root position");
    // A quaternion and its negation describe the same rotation, so the absolute dot product is
    // compared with 1.
    EXPECT_NEAR(std::abs(Quat::Dot(root.Rotation(), targetRotation)), 1.0f, kEps);
    // The root gets no animator because this cutter was not put into animation mode.
    EXPECT_EQ(root.sceneObject().GetComponent<core::Animator>(), nullptr);
    ExpectNearVec(piece->transform().Position(), meshPosition, kEps, "piece position");

    const auto& mesh = piece->GetComponent<core::MeshFilter>()->sharedMesh();
    EXPECT_EQ(mesh->name, "Split Mesh");
    // One submesh comes from the body and one is added for the cut surface. The material list runs
    // in the same order, so the cap material is at index 1.
    EXPECT_EQ(mesh->SubMeshCount(), 2);
    EXPECT_GT(mesh->GetTriangles(1).size(), 0u) << "the cap is the last submesh";
    EXPECT_NO_THROW(mesh->Validate());
    const auto& materials = piece->GetComponent<core::MeshRenderer>()->sharedMaterials();
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0], cube.body) << "a mesh renderer's materials are the assets themselves";
    EXPECT_EQ(materials[1], cap);
  }
  ExpectSides(report.objects, point, normal);
  // Joins the world boxes of both pieces. Together they must fill the box the body had, which
  // catches a piece that was shifted, scaled or rotated.
  Bounds3 after;
  for (const auto& piece : report.objects) after.Add(WorldBounds(*piece));
  ExpectNearVec(after.lo, before.lo, kEps, "pieces cover the body (min)");
  ExpectNearVec(after.hi, before.hi, kEps, "pieces cover the body (max)");

  // The plane comes back in the mesh object's local space; the first piece's
  // transform maps it into the world.
  ExpectNearVec(report.plane->Position(), localPoint, kEps, "plane");
  ExpectNearVec(report.objects[0]->transform().TransformPoint(report.plane->Position()), point, kEps, "plane world");
  ExpectNearVec(report.objects[0]->transform().TransformDirection(report.plane->Normal()), normal.Normalized(), kEps,
                "normal world");
}

// One hierarchy of parent, target and mesh object with the local scales the results must show.
struct ScaleCase {
  const char* name;
  bool childMesh;
  Vec3 parentScale;  // of an object above the target
  Vec3 targetScale;
  // Applied just when the mesh sits on a child. In the other rows mesh object and target are the
  // same object, and the value repeats targetScale.
  Vec3 meshScale;
  // Mesh object's world scale divided, per axis, by the target's local scale. For the child row
  // that is (2*0.5, 2*2, 2*1) = (1, 4, 2) over (2, 2, 2), giving (0.5, 2, 1). For the last row it
  // is 3*2 = 6 over 2, giving 3.
  Vec3 expectedPieceScale;
};

TEST(CutterStatic, ScaleRules) {
  const ScaleCase cases[] = {
      {"mesh on the target itself", false, {1, 1, 1}, {2, 3, 1}, {2, 3, 1}, {1, 1, 1}},
      {"mesh on a child", true, {1, 1, 1}, {2, 2, 2}, {0.5f, 2, 1}, {0.5f, 2, 1}},
      {"unscaled child", true, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
      // The root carries only the target's local scale; the piece makes up
      // the rest of the mesh object's world scale.
      {"target below a scaled parent", true, {2, 2, 2}, {1, 1, 1}, {1, 1, 1}, {2, 2, 2}},
      {"mesh on a target below a scaled parent", false, {3, 3, 3}, {2, 2, 2}, {2, 2, 2}, {3, 3, 3}},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    CubeTarget cube(c.childMesh);
    SceneObject& parent = core::CreateObject("Parent");
    parent.transform().SetLocalScale(c.parentScale);
    cube.object->transform().SetParent(&parent.transform(), false);
    // The parent is neither moved nor turned, and its scale is uniform in each row, so the tilted
    // target below it is not sheared and dividing scales per axis stays exact.
    cube.object->transform().SetPosition({0, 1, 0});
    cube.object->transform().SetRotation(Quat::Euler(10, 20, 0));
    cube.object->transform().SetLocalScale(c.targetScale);
    // The child is scaled but not rotated against the target, which keeps its uneven scale aligned
    // with the target's axes.
    if (c.childMesh) cube.meshObject->transform().SetLocalScale(c.meshScale);
    Cutter& cutter = MakeCutter();
    const Vec3 point = cube.meshObject->transform().Position();
    const Vec3 normal(1, 0.2f, 0);
    const Bounds3 before = WorldBounds(*cube.meshObject);
    Report report;
    cutter.Cut(cube.target, point, normal, report.Callback());
    ASSERT_TRUE(StepUntil(world, [&] { return report.called; }));
    ASSERT_TRUE(report.success);
    for (const auto& piece : report.objects) {
      ExpectNearVec(piece->transform().LocalScale(), c.expectedPieceScale, kEps, "piece scale");
      // The root takes the target's own local scale even under a scaled parent, since the root
      // itself has no such parent; the parent's share must therefore land on the piece.
      ExpectNearVec(piece->transform().Parent()->LocalScale(), c.targetScale, kEps, "root scale");
    }
    ExpectSides(report.objects, point, normal);
    Bounds3 after;
    for (const auto& piece : report.objects) after.Add(WorldBounds(*piece));
    ExpectNearVec(after.lo, before.lo, 1e-3f, "min");
    ExpectNearVec(after.hi, before.hi, 1e-3f, "max");
  }
}

// Cuts a result object a second time. The piece has local scale 1 under a root scaled by 2, so a
// cut that looked at the local scale alone would halve it.
TEST(CutterStatic, APieceCutAgainKeepsItsSize) {
  TestWorld world;
  CubeTarget cube;
  cube.object->transform().SetLocalScale({2, 2, 2});
  cube.object->transform().SetRotation(Quat::Euler(0, 45, 0));
  Cutter& cutter = MakeCutter();
  Report first;
  cutter.Cut(cube.target, cube.meshObject->transform().Position(), {0, 1, 0}, first.Callback());
  ASSERT_TRUE(StepUntil(world, [&] { return first.called; }));
  ASSERT_TRUE(first.success);

  // As a slicing sequence does: the piece becomes a target of its own.
  SceneObject& piece = *first.objects[1];
  CutterTarget& again = piece.AddComponent<CutterTarget>();
  // The piece is both target and mesh object, as in the rows of ScaleRules where the mesh sits on
  // the target itself.
  again.SetMesh(&piece.transform());
  const Bounds3 before = WorldBounds(piece);
  // The middle of the piece's box, so the new plane passes through the piece and not along a face.
  const Vec3 point = (before.lo + before.hi) * 0.5f;
  Report second;
  cutter.Cut(again, point, {1, 0, 0.3f}, second.Callback());
  ASSERT_TRUE(StepUntil(world, [&] { return second.called; }));
  ASSERT_TRUE(second.success);
  ExpectSides(second.objects, point, {1, 0, 0.3f});
  Bounds3 after;
  for (const auto& p : second.objects) after.Add(WorldBounds(*p));
  ExpectNearVec(after.lo, before.lo, 1e-3f, "min");
  ExpectNearVec(after.hi, before.hi, 1e-3f, "max");
  // The new root is named after the object that was cut: "Split Object 1" followed by index 0
  // gives "Split Object 10".
  EXPECT_NE(core::Find("[Cutterd]Split Object 10/Split Object 0"), nullptr);
}

// Goes through the four combinations of the two materials. The target's own material wins, then
// the cutter's default.
TEST(CutterStatic, CapMaterialComesFromTheTargetElseTheCutter) {
  struct Case {
    bool targetMaterial, defaultMaterial;
  };
  for (const Case c : {Case{true, true}, Case{false, true}, Case{false, false}, Case{true, false}}) {
    SCOPED_TRACE(std::to_string(c.targetMaterial) + std::to_string(c.defaultMaterial));
    TestWorld world;
    CubeTarget cube;
    auto targetCap = NamedMaterial("target cap"), defaultCap = NamedMaterial("default cap");
    if (c.targetMaterial) cube.target->SetCutMaterial(targetCap);
    Cutter& cutter = MakeCutter();
    if (c.defaultMaterial) cutter.SetCutDefaultMaterial(defaultCap);
    Report report;
    cutter.Cut(cube.target, cube.meshObject->transform().Position(), {0, 1, 0}, report.Callback());
    ASSERT_TRUE(StepUntil(world, [&] { return report.called; }));
    const auto& materials = report.objects[0]->GetComponent<core::MeshRenderer>()->sharedMaterials();
    // The cap slot exists even if neither material is set; it then holds null, so materials and
    // submeshes still match in number.
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[1], c.targetMaterial ? targetCap : (c.defaultMaterial ? defaultCap : nullptr));
  }
}

// ---- notifications ----

TEST(CutterEvents, TargetEventThenAutoDestroyThenCutterEventThenCallback) {
  for (const bool autoDestroy : {true, false}) {
    SCOPED_TRACE(autoDestroy ? "auto destroy" : "keep target");
    TestWorld world;
    CubeTarget cube;
    // A scale other than 1 makes the three states distinct: the kept scale (2, 2, 2), a reset to
    // 1, and the zero scale of a target waiting for destruction.
    cube.object->transform().SetLocalScale({2, 2, 2});
    Cutter& cutter = MakeCutter();
    cutter.SetAutoDestroyTarget(autoDestroy);
    Report report;
    // A Ref can be asked whether its object still exists. The raw pointer in the cube could not be
    // tested after the object is destroyed.
    const core::Ref<SceneObject> targetObject(*cube.object);
    cube.target->OnCutted.Subscribe([&](CutterTarget& t, const CutResultObjects& objs) {
      report.order.push_back("target");
      EXPECT_EQ(&t, cube.target);
      EXPECT_EQ(objs.size(), 2u);
      // The target's own event still sees the full scale. The shrinking to zero happens between
      // this event and the cutter's event below.
      ExpectNearVec(t.transform().LocalScale(), {2, 2, 2}, 0, "scale at the target event");
    });
    cutter.OnCutted.Subscribe([&](const CutResultObjects& objs, const std::shared_ptr<const CutterPlane>&) {
      report.order.push_back("cutter");
      EXPECT_EQ(objs.size(), 2u);
      ExpectNearVec(targetObject->transform().LocalScale(), autoDestroy ? Vec3::Zero() : Vec3(2, 2, 2), 0,
                    "scale at the cutter event");
    });
    // Subscribed so that an unexpected failure would add an entry and break the comparison of the
    // order.
    cutter.OnFailed.Subscribe([&](SceneObject&) { report.order.push_back("failed"); });
    cutter.Cut(cube.target, cube.meshObject->transform().Position(), {0, 1, 0}, report.Callback());
    ASSERT_TRUE(StepUntil(world, [&] { return report.called; }));
    EXPECT_EQ(report.order, (std::vector<std::string>{"target", "cutter", "callback"}));

    // The two waits bracket the delay: 0.9 seconds is before the one second mark and 0.9 + 0.2 =
    // 1.1 is after it.
    world.StepSeconds(0.9f);
    EXPECT_TRUE(targetObject.Valid()) << "destroyed one second after the cut, not before";
    world.StepSeconds(0.2f);
    EXPECT_EQ(targetObject.Valid(), !autoDestroy);
    for (const auto& piece : report.objects) EXPECT_TRUE(piece.Valid()) << "the pieces stay";
  }
}

// Queues three requests before a single frame is stepped, two of them on the same target, and uses
// the user data as a sequence number.
TEST(CutterEvents, TwoCutsInOneFrameReportInRequestOrder) {
  TestWorld world;
  CubeTarget first, second;
  second.object->transform().SetPosition({5, 0, 0});
  Cutter& cutter = MakeCutter();
  // The first target is cut twice, so it has to survive its first result unchanged until the
  // second one is delivered.
  cutter.SetAutoDestroyTarget(false);
  std::vector<int> order;
  auto record = [&](bool ok, const CutResultObjects&, std::shared_ptr<const CutterPlane>, const std::any& data) {
    EXPECT_TRUE(ok);
    order.push_back(std::any_cast<int>(data));
  };
  cutter.Cut(first.target, first.object->transform().Position(), {0, 1, 0}, record, 1);
  cutter.Cut(second.target, second.object->transform().Position(), {1, 0, 0}, record, 2);
  // Cuts the first target's whole mesh again with another plane, not one of the pieces, since no
  // result has arrived yet.
  cutter.Cut(first.target, first.object->transform().Position() + Vec3(0, 0, 0.1f), {0, 0, 1}, record, 3);
  ASSERT_TRUE(StepUntil(world, [&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// One way for a cut to fail: a change to the mesh, a plane point, and whether an error line is
// expected.
struct FailureCase {
  const char* name;
  std::function<void(core::MeshData&)> damage;
  Vec3 point;
  // False where the input is valid but there is nothing to split: the plane misses or just touches
  // the cube, or the mesh is empty. Damaged mesh data is logged.
  bool errorLine;
};

TEST(CutterFailures, FailedCutCallsBackThenRaisesOnFailedAndLeavesTheTarget) {
  const FailureCase cases[] = {
      {"plane misses", [](core::MeshData&) {}, {0, 5, 0}, false},
      {"plane on the top face", [](core::MeshData&) {}, {0, 0.5f, 0}, false},
      {"no uvs", [](core::MeshData& m) { m.uv.clear(); }, {0, 0, 0}, true},
      {"no normals", [](core::MeshData& m) { m.normals.clear(); }, {0, 0, 0}, true},
      {"index outside the vertices",
       [](core::MeshData& m) {
         m.SetTriangles({0, 1, 99999}, 0);
       },
       {0, 0, 0},
       true},
      {"index count not a multiple of three",
       [](core::MeshData& m) {
         // Works on a copy and writes it back with one index fewer, so the count leaves a
         // remainder of 2 when divided by three.
         auto t = m.GetTriangles(0);
         t.pop_back();
         m.SetTriangles(t, 0);
       },
       {0, 0, 0},
       true},
      {"non-finite position", [](core::MeshData& m) { m.vertices[3].x = std::nanf(""); }, {0, 0, 0}, true},
      {"empty mesh", [](core::MeshData& m) { m.Clear(); }, {0, 0, 0}, false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    CubeTarget cube;
    // Must come before Cut, because the request works on the mesh as it is when Cut is called. The
    // filter shares this mesh, so the damage reaches the snapshot.
    c.damage(*cube.mesh);
    Cutter& cutter = MakeCutter();
    Report report;
    SceneObject* failedObject = nullptr;
    // On failure the callback comes first and the event second. On success the callback comes
    // last, so the two paths must not be assumed to share an order.
    cutter.OnFailed.Subscribe([&](SceneObject& o) {
      report.order.push_back("failed");
      failedObject = &o;
    });
    cutter.OnCutted.Subscribe(
        [&](const CutResultObjects&, const std::shared_ptr<const CutterPlane>&) { report.order.push_back("cutter"); });
    cube.target->OnCutted.Subscribe([&](CutterTarget&, const CutResultObjects&) { report.order.push_back("target"); });
    cutter.Cut(cube.target, c.point, {0, 1, 0}, report.Callback(), 7);
    EXPECT_FALSE(report.called);
    // Waits for two entries and not for the callback flag, because the flag is set before OnFailed
    // is raised.
    ASSERT_TRUE(StepUntil(world, [&] { return report.order.size() == 2; }));
    // Extra frames give a repeated or late report the chance to appear before the order is
    // compared.
    world.Step(3);

    EXPECT_EQ(report.order, (std::vector<std::string>{"callback", "failed"}));
    EXPECT_FALSE(report.success);
    EXPECT_TRUE(report.objects.empty());
    ASSERT_NE(report.plane, nullptr);
    EXPECT_EQ(std::any_cast<int>(report.userdata), 7);
    EXPECT_EQ(failedObject, cube.object) << "OnFailed names the object carrying the target";
    int cutErrors = 0;
    // The search starts at position 0 and must match there, so this counts lines that begin with
    // the given text, spelled as the cutter logs it.
    for (const std::string& line : world.Errors()) cutErrors += line.rfind("Error occuered in cutting. ", 0) == 0;
    EXPECT_EQ(cutErrors, c.errorLine ? 1 : 0);
    EXPECT_EQ(world.Errors().size(), static_cast<size_t>(cutErrors)) << "no other error";
    EXPECT_EQ(core::Find("[Cutterd]human0"), nullptr);
    ExpectNearVec(cube.object->transform().LocalScale(), {1, 1, 1}, 0, "target untouched");
    EXPECT_FALSE(cube.object->DestroyRequested());

    // The worker goes on with the next request.
    CubeTarget good(true, "good");
    Report next;
    cutter.Cut(good.target, good.object->transform().Position(), {0, 1, 0}, next.Callback());
    ASSERT_TRUE(StepUntil(world, [&] { return next.called; }));
    EXPECT_TRUE(next.success);
  }
}

// Problems found while Cut takes its snapshot surface as exceptions at the call. Nothing is queued
// then, so neither callback nor error line may follow.
TEST(CutterFailures, RequestsThatCannotBeSnapshottedThrowAtTheCaller) {
  TestWorld world;
  Cutter& cutter = MakeCutter();
  int calls = 0;
  auto count = [&](bool, const CutResultObjects&, std::shared_ptr<const CutterPlane>, const std::any&) { ++calls; };

  SceneObject& bare = core::CreateObject("bare");
  // A target without an assigned mesh object is a missing reference. An assigned object that draws
  // nothing, tried next, is an invalid argument instead.
  CutterTarget& noMesh = bare.AddComponent<CutterTarget>();
  EXPECT_THROW(cutter.Cut(noMesh, {}, {0, 1, 0}, count), core::MissingReferenceError);

  SceneObject& plain = core::CreateObject("plain", &bare.transform());
  noMesh.SetMesh(&plain.transform());
  EXPECT_THROW(cutter.Cut(noMesh, {}, {0, 1, 0}, count), std::invalid_argument) << "neither filter nor renderer";

  CubeTarget cube;
  // Destroys the mesh object alone; the target component stays alive and points to an object that
  // is gone.
  core::DestroyImmediate(*cube.meshObject);
  EXPECT_THROW(cutter.Cut(cube.target, {}, {0, 1, 0}, count), core::MissingReferenceError) << "mesh object gone";
  EXPECT_THROW(cutter.Cut(core::Ref<CutterTarget>(), {}, {0, 1, 0}, count), core::MissingReferenceError);

  SceneObject& sleeping = core::CreateObject("sleeping");
  // The object is deactivated before the component is added, so the cutter is not initialized and
  // has to refuse requests.
  sleeping.SetActive(false);
  Cutter& notStarted = sleeping.AddComponent<Cutter>();
  CubeTarget other;
  EXPECT_FALSE(notStarted.IsInitialized());
  EXPECT_THROW(notStarted.Cut(other.target, {}, {0, 1, 0}, count), std::logic_error);

  // Thirty frames leave time for a wrongly queued request to report before the counter is checked.
  world.Step(30);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(world.Errors().empty());
}

// A target can vanish between request and result. Its result is then dropped: no callback, no
// event and no pieces.
TEST(CutterFailures, TargetDestroyedBeforeItsResultEndsTheRequestSilently) {
  TestWorld world;
  CubeTarget doomed, later(true, "later");
  later.object->transform().SetPosition({4, 0, 0});
  Cutter& cutter = MakeCutter();
  Report report, laterReport;
  int events = 0;
  cutter.OnCutted.Subscribe([&](const CutResultObjects&, const std::shared_ptr<const CutterPlane>&) { ++events; });
  cutter.OnFailed.Subscribe([&](SceneObject&) { ++events; });
  cutter.Cut(doomed.target, doomed.object->transform().Position(), {0, 1, 0}, report.Callback());
  // Runs right after Cut, before any frame in which the result could be handed over.
  core::DestroyImmediate(*doomed.object);
  // One worker serves requests in order: once the later one is reported, the
  // first has been handled.
  cutter.Cut(later.target, later.object->transform().Position(), {0, 1, 0}, laterReport.Callback());
  ASSERT_TRUE(StepUntil(world, [&] { return laterReport.called; }));
  EXPECT_FALSE(report.called);
  // The single event is OnCutted for the later target; the destroyed one raises neither OnCutted
  // nor OnFailed.
  EXPECT_EQ(events, 1);
  EXPECT_EQ(core::Find("[Cutterd]human0"), nullptr) << "only the later target's pieces exist";
  // The later target still counts although it is already shrunk, because its destruction is
  // delayed by a second and no time has been stepped since its report.
  EXPECT_EQ(core::FindObjectsOfType<core::MeshRenderer>().size(), 3u) << "the later target and its two pieces";
}

// A setup that is snapshotted and cut without trouble but fails when the result objects are put
// together.
struct BuildFailure {
  const char* name;
  bool animated;
  std::function<void(CubeTarget&)> setUp;
  // Looked for inside the logged line, so it need not be the whole text.
  const char* message;
};

// An error at this stage is logged and the request ends there: no callback, no events, and the
// partly built objects are removed.
TEST(CutterFailures, ErrorWhileBuildingLeavesNothingAndDefersTheRestToTheNextFrame) {
  const BuildFailure cases[] = {
      {"mesh object without renderer", false,
       [](CubeTarget& c) { core::Engine::DestroyImmediate(*c.meshObject->GetComponent<core::MeshRenderer>()); },
       "has no renderer"},
      {"animated without skinned renderer", true, [](CubeTarget&) {}, "no skinned mesh renderer"},
  };
  for (const BuildFailure& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    CubeTarget bad, good(true, "good");
    c.setUp(bad);
    Cutter& cutter = MakeCutter();
    cutter.SetNeedAnimation(c.animated);
    Report badReport, goodReport;
    int events = 0;
    cutter.OnCutted.Subscribe([&](const CutResultObjects& objs, const std::shared_ptr<const CutterPlane>&) {
      // Counts just results that belong to the bad target. The good one's root is
      // "[Cutterd]good0", so its event adds 0.
      events += objs[0]->transform().Parent()->sceneObject().Name() == "[Cutterd]human0";
    });
    bad.target->OnCutted.Subscribe([&](CutterTarget&, const CutResultObjects&) { ++events; });
    cutter.Cut(bad.target, bad.object->transform().Position(), {0, 1, 0}, badReport.Callback());
    // Skipped in the animated case because the setting belongs to the cutter: the good cube has no
    // skinned renderer either and would fail the same way.
    if (!c.animated) cutter.Cut(good.target, good.object->transform().Position(), {0, 1, 0}, goodReport.Callback());

    int errorFrame = 0;
    ASSERT_TRUE(StepUntil(world, [&] {
      // Keeps the frame of the first error. StepUntil asks right after each step, so the number is
      // read in the frame that logged it; 0 stands for no error yet.
      if (!errorFrame && !world.Errors().empty()) errorFrame = core::Time::FrameCount();
      return errorFrame != 0;
    }));
    ASSERT_EQ(world.Errors().size(), 1u);
    EXPECT_NE(world.Errors()[0].find(c.message), std::string::npos) << world.Errors()[0];
    world.Step(3);
    EXPECT_FALSE(badReport.called);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(core::Find("[Cutterd]human0"), nullptr) << "nothing half-built stays";
    EXPECT_EQ(core::Find("[Cutterd]human1"), nullptr);
    // The target is kept when building fails, even though auto-destroy was not switched off.
    EXPECT_FALSE(bad.object->DestroyRequested());
    if (!c.animated) {
      ASSERT_TRUE(StepUntil(world, [&] { return goodReport.called; }));
      EXPECT_TRUE(goodReport.success);
      EXPECT_GT(goodReport.frame, errorFrame) << "the requests after the failing one wait for the next frame";
    }
  }
}

// Two objects are named "D": one under C, deep in the first branch, and one directly under the
// root. Depth-first order goes Root, A, B, C, D and meets the deep one first, where a
// level-by-level search would return the other.
TEST(CutterSearchBone, DepthFirstFirstMatchExactNames) {
  TestWorld world;
  SceneObject& root = core::CreateObject("Root");
  SceneObject& a = core::CreateObject("A", &root.transform());
  SceneObject& b = core::CreateObject("B", &a.transform());
  SceneObject& c = core::CreateObject("C", &a.transform());
  SceneObject& deep = core::CreateObject("D", &c.transform());
  core::CreateObject("D", &root.transform());
  SceneObject& e = core::CreateObject("E", &root.transform());
  const struct {
    const char* name;
    Transform* expected;
  } cases[] = {
      {"Root", &root.transform()}, {"A", &a.transform()}, {"B", &b.transform()}, {"D", &deep.transform()},
      {"E", &e.transform()},       {"d", nullptr},        {"X", nullptr},
  };
  // The starting transform is a candidate itself, the comparison respects case, and an unknown
  // name gives null.
  for (const auto& k : cases) EXPECT_EQ(Cutter::SearchBone(k.name, root.transform()), k.expected) << k.name;
}

// ---- skinned targets ----

// "human" (CutterTarget, Animator) with "Body" (skinned renderer) and the
// bone tree of the procedural humanoid under "Armature".
struct HumanTarget {
  SceneObject* object = nullptr;
  SceneObject* body = nullptr;
  CutterTarget* target = nullptr;
  core::SkinnedMeshRenderer* renderer = nullptr;
  core::Animator* animator = nullptr;
  // In the order of the humanoid definitions. The renderer receives its bones in this same order,
  // which the mesh's bone indices depend on.
  std::vector<SceneObject*> bones;
  std::shared_ptr<core::Material> skin = NamedMaterial("skin");
  std::shared_ptr<core::RuntimeAnimatorController> controller =
      std::make_shared<core::RuntimeAnimatorController>("human controller");

  HumanTarget() {
    object = &core::CreateObject("human");
    body = &core::CreateObject("Body", &object->transform());
    SceneObject& armature = core::CreateObject("Armature", &object->transform());
    const auto& defs = ragdoll::HumanoidBones();
    for (const ragdoll::HumanoidBone& def : defs) {
      // Reads the parent from the bones made so far, so a definition must come after its parent. A
      // negative parent index marks a bone hung directly under the armature.
      Transform* parent = def.parent < 0 ? &armature.transform() : &bones[static_cast<size_t>(def.parent)]->transform();
      SceneObject& bone = core::CreateObject(def.name, parent);
      // Definition heads share one space, while a local position is relative to the parent. As the
      // bones are unrotated here, subtracting the parent's head gives the offset.
      bone.transform().SetLocalPosition(def.parent < 0 ? def.head
                                                       : def.head - defs[static_cast<size_t>(def.parent)].head);
      bones.push_back(&bone);
    }
    renderer = &body->AddComponent<core::SkinnedMeshRenderer>();
    renderer->SetSharedMesh(ragdoll::BuildHumanoidMesh({12, 6, 0.06f}));
    std::vector<core::Ref<Transform>> refs;
    for (SceneObject* bone : bones) refs.emplace_back(bone->transform());
    renderer->SetBones(refs);
    // The first bone is the pelvis. Animated results copy the skeleton from this bone downwards.
    renderer->SetRootBone(&bones[0]->transform());
    renderer->SetSharedMaterials({skin});
    // Two states are added so that a copied animator left in its first state can be told from one
    // that took over "Wave".
    controller->AddState("Idle", 2.0f);
    controller->AddState("Wave", 1.5f);
    animator = &object->AddComponent<core::Animator>();
    animator->SetRuntimeAnimatorController(controller);
    animator->SetAvatar(std::make_shared<core::Avatar>("human avatar", true));
    target = &object->AddComponent<CutterTarget>();
    target->SetMesh(&body->transform());
  }

  // A pose that is not the bind pose.
  void Pose() {
    // Turns one arm and the opposite lower leg, so results built from the unposed mesh would have
    // different bounds.
    bones[static_cast<size_t>(ragdoll::HumanoidBoneIndex("UpperArm.L"))]->transform().SetLocalRotation(
        Quat::Euler(0, 0, -60));
    bones[static_cast<size_t>(ragdoll::HumanoidBoneIndex("LowerLeg.R"))]->transform().SetLocalRotation(
        Quat::Euler(40, 0, 0));
  }
};

// Scales are put either on the target or on the mesh object, since the two influence a skinned
// body differently: the bones hang under the target but not under the mesh object.
struct SkinnedCase {
  const char* name;
  Vec3 targetScale;
  Vec3 bodyScale;
};
const SkinnedCase kSkinnedCases[] = {
    {"unscaled", {1, 1, 1}, {1, 1, 1}},
    {"scaled target", {2, 2, 2}, {1, 1, 1}},
    {"scaled mesh object", {1, 1, 1}, {1.5f, 1.5f, 1.5f}},
};

// Sets the scales and then the pose; the snapshot must be taken after this call to contain them.
void PlaceHuman(HumanTarget& human, const SkinnedCase& c) {
  human.object->transform().SetPosition({0.5f, 0, 2});
  human.object->transform().SetRotation(Quat::Euler(0, 90, 0));
  human.object->transform().SetLocalScale(c.targetScale);
  human.body->transform().SetLocalScale(c.bodyScale);
  human.Pose();
}

// Compares the two kinds of snapshot. A static mesh keeps its local vertices and needs its scale
// applied later; a skinned one is baked at world size, so adjusting it would scale it twice.
TEST(CutterSkinned, SnapshotBakesThePoseWithOneBindPosePerBone) {
  TestWorld world;
  CubeTarget cube;
  const CutterObject still = TakeSnapshot(*cube.target);
  EXPECT_TRUE(still.NeedsScaleAdjust());
  EXPECT_TRUE(still.Bindposes().empty());
  EXPECT_EQ(still.Name(), "human");
  EXPECT_FALSE(still.CutterMesh.HasBoneWeight());

  HumanTarget human;
  PlaceHuman(human, kSkinnedCases[1]);
  const CutterObject posed = TakeSnapshot(*human.target);
  EXPECT_FALSE(posed.NeedsScaleAdjust());
  EXPECT_EQ(posed.Name(), "Body");
  EXPECT_EQ(posed.Bindposes().size(), human.bones.size());
  EXPECT_TRUE(posed.CutterMesh.HasBoneWeight());
  core::MeshData baked;
  human.renderer->BakeMesh(baked);
  // Exact comparison is possible because nothing moves between the snapshot and this second bake.
  EXPECT_EQ(posed.CutterMesh.Vertices, baked.vertices) << "the pose of the moment, as the renderer bakes it";
  EXPECT_EQ(posed.CutterMesh.BoneWeights, human.renderer->sharedMesh()->boneWeights);
}

TEST(CutterSkinned, StaticModeFreezesThePoseWhereTheBodyStood) {
  for (const SkinnedCase& c : kSkinnedCases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    HumanTarget human;
    PlaceHuman(human, c);
    Cutter& cutter = MakeCutter();
    // The height follows the target's scale: 1 for the unscaled body and 2 for the doubled one.
    // The mesh object's 1.5 is left out because the bones, which place the skinned vertices, are
    // not below it.
    const Vec3 point(0.5f, 1.0f * c.targetScale.y, 2);
    const Vec3 normal(0.2f, 1, 0.1f);
    const Bounds3 before = WorldBounds(*human.body);
    const Transform& bodyT = human.body->transform();
    // The expected plane point in unrotated world units from the mesh object. With the doubled
    // target the point is 2 above the body, the inverse transform gives 1, and multiplying by the
    // lossy scale gives 2 again.
    const Vec3 planePosition = Vec3::Scale(bodyT.LossyScale(), bodyT.InverseTransformPoint(point));
    Report report;
    cutter.Cut(human.target, point, normal, report.Callback());
    // Later motion of the body does not reach the pieces.
    human.bones[0]->transform().SetLocalPosition({0, 3, 0});
    ASSERT_TRUE(StepUntil(world, [&] { return report.called; }));
    ASSERT_TRUE(report.success);

    for (int i = 0; i < 2; ++i) {
      const std::string index = std::to_string(i);
      SceneObject* piece = core::Find("[Cutterd]Body" + index + "/Split Object " + index);
      ASSERT_NE(piece, nullptr);
      ASSERT_NE(piece->GetComponent<core::MeshFilter>(), nullptr);
      // In static mode a skinned body turns into plain meshes that no longer follow any bones.
      EXPECT_EQ(piece->GetComponent<core::SkinnedMeshRenderer>(), nullptr);
      // The baked vertices already have world size, so the combined scale of root and piece has to
      // cancel to 1, even for a target scaled by 2.
      ExpectNearVec(piece->transform().LossyScale(), {1, 1, 1}, kEps, "a baked piece has world scale 1");
      const auto& materials = piece->GetComponent<core::MeshRenderer>()->sharedMaterials();
      ASSERT_EQ(materials.size(), 2u);
      EXPECT_NE(materials[0], human.skin) << "a skinned renderer's materials are its own copies";
      EXPECT_EQ(materials[0]->Name(), "skin (Instance)");
    }
    // With an unscaled target the piece's own scale must be exactly 1. This includes the row whose
    // mesh object is scaled by 1.5, which must not carry over.
    if (c.targetScale == Vec3::One())
      ExpectNearVec(report.objects[0]->transform().LocalScale(), {1, 1, 1}, 0, "scale not adjusted");
    ExpectSides(report.objects, point, normal);
    Bounds3 after;
    for (const auto& piece : report.objects) after.Add(WorldBounds(*piece));
    ExpectNearVec(after.lo, before.lo, 1e-3f, "min");
    ExpectNearVec(after.hi, before.hi, 1e-3f, "max");
    // The plane is in the mesh object's local space scaled by its lossy scale.
    ExpectNearVec(report.plane->Position(), planePosition, kEps, "plane position");
    ExpectNearVec(report.objects[0]->transform().TransformPoint(report.plane->Position()), point, 1e-3f, "plane world");
  }
}

TEST(CutterSkinned, AnimatedModeCopiesSkeletonAndAnimator) {
  for (const SkinnedCase& c : kSkinnedCases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    HumanTarget human;
    PlaceHuman(human, c);
    // Starts in the second state at a quarter of its length, so a copy that merely restarted the
    // controller would differ in both state and time.
    human.animator->Play("Wave", 0, 0.25f);
    world.Step(10);
    Cutter& cutter = MakeCutter();
    cutter.SetNeedAnimation(true);
    const Vec3 point(0.5f, 1.2f * c.targetScale.y, 2);
    const Vec3 normal(0, 1, 0.3f);
    const Bounds3 before = WorldBounds(*human.body);
    // Taken in the same frame as the cut below, so its bind poses are comparable with those of the
    // pieces.
    const CutterObject snapshot = TakeSnapshot(*human.target);
    Report report;
    core::AnimatorStateInfo sourceState, copiedState[2];
    // The animator states are read inside the callback, where source and copies stand at the same
    // moment. Read later, they could have advanced or the source could be gone.
    cutter.Cut(human.target, point, normal, [&](bool ok, const CutResultObjects& objs, auto plane, const std::any& d) {
      sourceState = human.animator->GetCurrentAnimatorStateInfo(0);
      for (size_t i = 0; i < objs.size() && i < 2; ++i)
        copiedState[i] =
            objs[i]->transform().Parent()->sceneObject().GetComponent<core::Animator>()->GetCurrentAnimatorStateInfo(0);
      report.Callback()(ok, objs, plane, d);
    });
    ASSERT_TRUE(StepUntil(world, [&] { return report.called; }));
    ASSERT_TRUE(report.success);

    Bounds3 after;
    for (int i = 0; i < 2; ++i) {
      // Animated pieces carry no index in their own name; just the root has one. In static mode
      // both do.
      SceneObject* piece = core::Find("[Cutterd]Body" + std::to_string(i) + "/Split Object");
      ASSERT_NE(piece, nullptr);
      EXPECT_EQ(piece, report.objects[static_cast<size_t>(i)].Get());
      Transform& root = *piece->transform().Parent();
      Transform* skeleton = root.Find("Pelvis");
      ASSERT_NE(skeleton, nullptr) << "the copy of the root bone, without \"(Clone)\"";
      // The root holds the drawn piece and the copied skeleton side by side.
      EXPECT_EQ(root.ChildCount(), 2);

      const auto* animator = root.sceneObject().GetComponent<core::Animator>();
      ASSERT_NE(animator, nullptr);
      // Controller and avatar are the same assets as the body's, while the animator component is a
      // new one for each piece.
      EXPECT_EQ(animator->runtimeAnimatorController(), human.controller);
      EXPECT_EQ(animator->avatar(), human.animator->avatar());
      EXPECT_EQ(copiedState[i].fullPathHash, sourceState.fullPathHash);
      // The hash covers the layer name and the state name joined by a dot.
      EXPECT_EQ(copiedState[i].fullPathHash, core::Animator::StringToHash("Base Layer.Wave"));
      EXPECT_NEAR(copiedState[i].normalizedTime, sourceState.normalizedTime, 1e-5f);
      EXPECT_GT(sourceState.normalizedTime, 0.25f);

      const auto* renderer = piece->GetComponent<core::SkinnedMeshRenderer>();
      ASSERT_NE(renderer, nullptr);
      EXPECT_EQ(renderer->rootBone().Get(), skeleton);
      ASSERT_EQ(renderer->bones().size(), human.bones.size());
      // Bone weights refer to bones by index, so the copied list must keep length and order.
      // Comparing names position by position checks this.
      for (size_t k = 0; k < human.bones.size(); ++k) {
        ASSERT_TRUE(renderer->bones()[k].Valid()) << k;
        EXPECT_EQ(renderer->bones()[k]->sceneObject().Name(), human.bones[k]->Name());
        EXPECT_TRUE(renderer->bones()[k]->IsChildOf(root)) << "bones of the copy, not of the body";
      }
      const auto& mesh = renderer->sharedMesh();
      EXPECT_EQ(mesh->name, "Split Mesh");
      EXPECT_EQ(mesh->bindposes, snapshot.Bindposes());
      // Vertices created by the cut need weights as well, or the cap and the cut edge would not
      // move with the bones.
      EXPECT_EQ(mesh->boneWeights.size(), mesh->vertices.size());
      EXPECT_NO_THROW(mesh->Validate());
      EXPECT_EQ(renderer->sharedMaterials().size(), 2u);
      after.Add(WorldBounds(*piece));
    }
    ExpectSides(report.objects, point, normal);
    // Drawn by the copied bones, the pieces stand where the body stood.
    ExpectNearVec(after.lo, before.lo, 1e-3f, "min");
    ExpectNearVec(after.hi, before.hi, 1e-3f, "max");
  }
}

// Both requirements are checked while building, so a violation appears as one logged error in a
// later frame and not as an exception from Cut.
TEST(CutterSkinned, AnimatedModeNeedsRootBoneAndAnimator) {
  for (const bool dropAnimator : {false, true}) {
    SCOPED_TRACE(dropAnimator ? "no animator" : "no root bone");
    TestWorld world;
    HumanTarget human;
    if (dropAnimator)
      core::Engine::DestroyImmediate(*human.animator);
    else
      human.renderer->SetRootBone(nullptr);
    Cutter& cutter = MakeCutter();
    cutter.SetNeedAnimation(true);
    Report report;
    cutter.Cut(human.target, {0, 1, 0}, {0, 1, 0}, report.Callback());
    ASSERT_TRUE(StepUntil(world, [&] { return !world.Errors().empty(); }));
    world.Step(3);
    EXPECT_EQ(world.Errors().size(), 1u);
    EXPECT_NE(world.Errors()[0].find(dropAnimator ? "no animator" : "no root bone"), std::string::npos);
    EXPECT_FALSE(report.called);
    EXPECT_EQ(core::Find("[Cutterd]Body0"), nullptr);
    // The remaining renderer is the body's own, so neither piece is left over.
    EXPECT_EQ(core::FindObjectsOfType<core::SkinnedMeshRenderer>().size(), 1u);
    // The source skeleton must still hang under its owner; a failed build may not detach or move
    // it.
    EXPECT_EQ(human.bones[0]->transform().Root().sceneObject().Name(), "human");
    int pelvises = 0;
    for (SceneObject* o : core::Engine::AllObjects()) pelvises += o->Name() == "Pelvis";
    EXPECT_EQ(pelvises, 1) << "no skeleton copy left behind";
  }
}

// ---- threads ----

// Names of this process's threads.
std::vector<std::string> ThreadNames() {
  // Reads the kernel's per-process task list, which exists on Linux. If the directory cannot be
  // opened the list stays empty.
  std::vector<std::string> names;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      // Skips the "." and ".." entries; the others are thread ids.
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      // A thread can end between listing and opening. Reading its name then fails and it is left
      // out.
      if (std::getline(comm, name)) names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

int CountThreads(const std::string& name) {
  int n = 0;
  for (const std::string& t : ThreadNames()) n += t == name;
  return n;
}

// Destroys a cutter that still has work and checks that its thread is gone and that no result
// surfaces afterwards.
TEST(CutterThreads, DestroyingTheCutterStopsItsWorker) {
  TestWorld world;
  // Counts relative to what is already running. The name is 15 characters long, the most Linux
  // keeps for a thread, so it can be compared in full.
  const int before = CountThreads("Cutting thread0");
  SceneObject& holder = core::CreateObject("Cutter");
  Cutter& cutter = holder.AddComponent<Cutter>();
  EXPECT_EQ(CountThreads("Cutting thread0"), before + 1);

  SceneObject& object = core::CreateObject("ball");
  // A finely divided sphere makes each cut take longer than on the cubes, so work is likely still
  // open when the cutter is destroyed.
  auto mesh = std::make_shared<core::MeshData>(MeshCutter::ProceduralMesh::UvSphere(1, 96, 48));
  object.AddComponent<core::MeshFilter>().SetSharedMesh(mesh);
  object.AddComponent<core::MeshRenderer>();
  CutterTarget& target = object.AddComponent<CutterTarget>();
  target.SetMesh(&object.transform());
  int reports = 0;
  target.OnCutted.Subscribe([&](CutterTarget&, const CutResultObjects&) { ++reports; });
  auto count = [&](bool, const CutResultObjects&, std::shared_ptr<const CutterPlane>, const std::any&) { ++reports; };
  cutter.SetAutoDestroyTarget(false);
  // Six planes at heights 0 to 0.5 are queued without a frame in between, so none of the results
  // can be delivered before the destruction.
  for (int i = 0; i < 6; ++i) cutter.Cut(target, {0, 0.1f * static_cast<float>(i), 0}, {0, 1, 0.2f}, count);
  // Requests are queued and in flight; destruction must wait out the running cut.
  core::DestroyImmediate(holder);
  // Checked straight after the call, so destruction itself has to wait for the thread to finish.
  EXPECT_EQ(CountThreads("Cutting thread0"), before) << "the worker thread has ended";
  // At least 50 milliseconds and 50 frames in which a stray result would be counted.
  for (int i = 0; i < 50; ++i) {
    world.Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Neither the target's event nor any callback fires: open requests are dropped without being
  // reported as failures.
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(core::Find("[Cutterd]ball0"), nullptr);
  EXPECT_TRUE(world.Errors().empty());
}

// Four cutters with three targets each, so 12 requests are worked on by four threads. It shows
// that the workers do not disturb one another's results.
TEST(CutterThreads, SeveralCuttersCutAtOnce) {
  TestWorld world;
  constexpr int kCutters = 4, kTargets = 3;
  std::vector<Cutter*> cutters;
  for (int i = 0; i < kCutters; ++i) cutters.push_back(&MakeCutter("Cutter " + std::to_string(i)));
  std::vector<std::unique_ptr<CubeTarget>> targets;
  // Plain integers without a lock rely on callbacks being handed over while the world steps on
  // this thread, not from the workers.
  int done = 0, succeeded = 0;
  auto record = [&](bool ok, const CutResultObjects& objs, std::shared_ptr<const CutterPlane>, const std::any&) {
    ++done;
    succeeded += ok && objs.size() == 2;
  };
  for (int c = 0; c < kCutters; ++c)
    for (int t = 0; t < kTargets; ++t) {
      targets.push_back(std::make_unique<CubeTarget>(true, "cube" + std::to_string(c) + "_" + std::to_string(t)));
      // The cubes are 3 apart and have edge length 1, so they do not overlap.
      targets.back()->object->transform().SetPosition({static_cast<float>(c) * 3, static_cast<float>(t) * 3, 0});
      cutters[static_cast<size_t>(c)]->Cut(targets.back()->target, targets.back()->object->transform().Position(),
                                           {0.1f * static_cast<float>(t), 1, 0}, record);
    }
  ASSERT_TRUE(StepUntil(world, [&] { return done == kCutters * kTargets; }));
  EXPECT_EQ(succeeded, kCutters * kTargets);
  // The last target is "cube3_2"; with piece index 1 appended its root becomes
  // "[Cutterd]cube3_21".
  EXPECT_NE(core::Find("[Cutterd]cube3_21/Split Object 1"), nullptr);
}

}  // namespace
