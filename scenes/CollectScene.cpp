/*
 * Builds the collecting scene and judges how its run went. CollectScene returns a description
 * holding two callbacks: BuildCollect makes the objects, and CollectOutcome later reads what
 * became of them. The two share a CollectTally component, which BuildCollect fills with starting
 * counts and which CollectOutcome finds again by type, so progress is measured as the start count
 * minus what is left. The scripted input depends on the positions chosen here, so layout and
 * script must change together.
 */
#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/anim/Animator.h"
#include "core/anim/RuntimeAnimatorController.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/math/Random.h"
#include "core/nav/NavMeshAgent.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/physics/SphereCollider.h"
#include "core/render/Camera.h"
#include "core/render/Color.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/ui/Canvas.h"
#include "core/ui/Image.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Slider.h"
#include "core/ui/Text.h"
#include "cutting/ProceduralMesh.h"
#include "kits/collect/CollectableItem.h"
#include "kits/collect/CollectableItemDetector.h"
#include "kits/collect/CollectableItemManager.h"
#include "kits/collect/Destroy.h"
#include "kits/collect/Dust.h"
#include "kits/collect/ItemCollectEffect.h"
#include "kits/collect/ItemSpawner.h"
#include "kits/collect/LevelvalueText.h"
#include "kits/collect/RandomMove.h"
#include "kits/collect/RandomMovement.h"
#include "kits/collect/SpawnSample.h"
#include "kits/collect/VacuumCenter.h"
#include "scenes/BlendWalk.h"
#include "scenes/CollectPlayerMover.h"
#include "scenes/CollectTally.h"
#include "scenes/KitScene.h"
#include "scenes/SceneParts.h"
#include "scenes/StayInPen.h"

namespace scenes {

namespace {

using core::Vec3;

constexpr const char* kSceneName = "collect";
constexpr int kDustCount = 160;
// The ground runs north (+z) up the portrait screen.
constexpr Vec3 kPlayerStart{-1.5f, 0.5f, -7.5f};
// Shares its x of -1.5 with kPlayerStart, so walking straight north leads to the pad. The first
// coin and two crates stand on that same line, which the script relies on.
constexpr Vec3 kSpawnerPosition{-1.5f, 0.05f, 1.2f};
constexpr Vec3 kDustCentre{1.8f, 0.0f, 0.5f};
constexpr float kDustRadius = 1.2f;
// The pen lies east of the walking line: with a radius of 1.8 it spans x from 0.2 to 3.8.
constexpr Vec3 kPenCentre{2.0f, 0.0f, -4.5f};  // where the runners roam
constexpr float kPenRadius = 1.8f;

// The built-in input: set the walking speed on the slider, walk north through
// a coin and two crates, spawn a column with the secondary button, collect
// it, then walk east through a crate and the dust cloud with the vacuum on.
constexpr const char* kCollectScript = R"(0f    mode mouse
5f    press 324 125              # the speed slider, at 2.5
+1f   move 842 125 over 15f      # ... up to 5.25
+16f  release
30f   keydown UpArrow            # north: a coin, two crates, up to the spawner
50f   press 540 1200 button 1    # a column of 20 at the spawner
+2f   release button 1
+72f  keyup UpArrow
+30f  keydown RightArrow         # east, through a crate and the dust cloud, vacuuming
+0f   keydown Space
+60f  keyup RightArrow
+30f  keyup Space
+60f  end
)";

// ---- assets ----

struct Assets {
  // These initializers run when BuildCollect declares its Assets. The builders then pass the same
  // pointers around, so shapes share meshes and materials; changing one material changes every
  // object that uses it.
  std::shared_ptr<core::MeshData> cube = SharedMesh(MeshCutter::ProceduralMesh::Cube(1.0f, 1), "Cube");
  std::shared_ptr<core::MeshData> sphere = SharedMesh(MeshCutter::ProceduralMesh::UvSphere(0.5f, 16, 8), "Sphere");
  std::shared_ptr<core::MeshData> ring = SharedMesh(MeshCutter::ProceduralMesh::Torus(0.3f, 0.1f, 16, 8), "Ring");
  // Used by all kDustCount specks, so any added detail is paid for 160 times.
  std::shared_ptr<core::MeshData> speck = SharedMesh(MeshCutter::ProceduralMesh::UvSphere(0.5f, 6, 3), "Speck");
  std::shared_ptr<core::Material> ground = MakeMaterial("Ground", {0.42f, 0.55f, 0.38f});
  std::shared_ptr<core::Material> player = MakeMaterial("Player", {0.2f, 0.45f, 0.9f});
  std::shared_ptr<core::Material> nozzle = MakeMaterial("Nozzle", {0.25f, 0.25f, 0.3f});
  std::shared_ptr<core::Material> coin = MakeMaterial("Coin", {1.0f, 0.8f, 0.1f});
  std::shared_ptr<core::Material> gem = MakeMaterial("Gem", {0.85f, 0.15f, 0.6f});
  std::shared_ptr<core::Material> star = MakeMaterial("Star", {0.95f, 0.95f, 0.95f});
  std::shared_ptr<core::Material> column = MakeMaterial("ColumnItem", {0.2f, 0.85f, 0.85f});
  std::shared_ptr<core::Material> dust = MakeMaterial("Dust", {0.45f, 0.38f, 0.3f});
  std::shared_ptr<core::Material> walker = MakeMaterial("Walker", {0.9f, 0.5f, 0.2f});
  std::shared_ptr<core::Material> runner = MakeMaterial("Runner", {0.85f, 0.2f, 0.2f});
  std::shared_ptr<core::Material> crate = MakeMaterial("Crate", {0.6f, 0.4f, 0.2f});
  std::shared_ptr<core::Material> spawner = MakeMaterial("Spawner", {0.3f, 0.3f, 0.35f});
};

core::SceneObject& Shape(const char* name, const std::shared_ptr<core::MeshData>& mesh,
                         const std::shared_ptr<core::Material>& material, Vec3 position, Vec3 scale,
                         core::Transform* parent = nullptr) {
  // With a parent, position is relative to it; without one it is a world position. Scale is always
  // local and would be passed on to children, which is why the player, walkers and spawner are
  // unscaled roots with shapes beneath them. No collider is added, so each caller that needs one
  // adds it.
  core::SceneObject& o = core::CreateObject(name, parent);
  if (parent)
    o.transform().SetLocalPosition(position);
  else
    o.transform().SetPosition(position);
  o.transform().SetLocalScale(scale);
  o.AddComponent<core::MeshFilter>().SetSharedMesh(mesh);
  o.AddComponent<core::MeshRenderer>().SetSharedMaterials({material});
  return o;
}

// ---- building ----

void BuildCamera() {
  core::SceneObject& o = core::CreateObject("Main Camera");
  o.SetTag("MainCamera");
  // Aimed south of the ground's middle: the player starts above the speed
  // slider along the screen's foot, not under it.
  o.transform().SetPosition({0.0f, 22.0f, -18.0f});
  o.transform().LookAt({0.0f, 0.0f, -1.0f});
  o.AddComponent<core::Camera>().SetFieldOfView(40.0f);
}

// Returns a reference to a component that belongs to the scene object; BuildPlayer hands it to the
// mover, which reads the value every frame.
core::Slider& BuildSpeedSlider() {
  core::SceneObject& canvas = core::CreateObject("Canvas");
  canvas.AddComponent<core::Canvas>();
  canvas.AddComponent<core::CanvasScaler>();  // the labels' offsets and sizes follow the screen
  core::SceneObject& sliderObject = core::CreateObject("Speed", &canvas.transform());
  // The anchors are fractions of the screen. At 1080x1920 the slider covers x 108 to 972 and y 96
  // to about 154, so the script's points (324, 125) and (842, 125) land on it. Moving the slider
  // means changing those points.
  sliderObject.AddComponent<core::RectTransform>().Set({0.1f, 0.05f}, {0.9f, 0.08f}, {0, 0}, {0, 0});
  sliderObject.AddComponent<core::Image>().SetColor({0.2f, 0.2f, 0.25f, 0.8f});
  core::Slider& slider = sliderObject.AddComponent<core::Slider>();
  slider.SetMinValue(1.0f);
  slider.SetMaxValue(6.0f);
  // Set after the limits, so any clamping uses 1 to 6. The mover takes the value as units per
  // second.
  slider.SetValue(2.5f);
  core::SceneObject& label = core::CreateObject("Value", &sliderObject.transform());
  // Beside the title, not under it.
  label.AddComponent<core::RectTransform>().Set({0.3f, 1.0f}, {1.0f, 1.0f}, {0, 8}, {0, 80});
  core::Text& text = label.AddComponent<core::Text>();
  text.SetFontSize(48);
  core::SceneObject& title = core::CreateObject("Title", &sliderObject.transform());
  title.AddComponent<core::RectTransform>().Set({0.0f, 1.0f}, {0.3f, 1.0f}, {0, 8}, {0, 80});
  core::Text& titleText = title.AddComponent<core::Text>();
  titleText.SetText("Speed");
  titleText.SetFontSize(40);
  LevelvalueText& levelvalue = sliderObject.AddComponent<LevelvalueText>();
  levelvalue.slider = &slider;
  levelvalue.valuetext = &text;
  return slider;
}

void BuildPlayer(const Assets& a, core::Slider& speed) {
  core::SceneObject& player = core::CreateObject("Player");
  player.SetTag("Player");
  // The body is 1 unit tall and centred on the root, so a height of 0.5 puts its underside on the
  // ground at y 0.
  player.transform().SetPosition(kPlayerStart);
  // Kinematic, because CollectPlayerMover writes the transform itself; gravity and contacts would
  // otherwise move the player too.
  player.AddComponent<core::Rigidbody>().SetIsKinematic(true);
  player.AddComponent<core::BoxCollider>().SetSize({0.8f, 1.0f, 0.8f});
  Shape("Body", a.cube, a.player, {0.0f, 0.0f, 0.0f}, {0.8f, 1.0f, 0.8f}, &player.transform());
  Shape("Nozzle", a.cube, a.nozzle, {0.0f, -0.2f, 0.7f}, {0.25f, 0.25f, 0.6f}, &player.transform());

  // The detector and the mouth are children, so their triggers travel and turn with the player.
  // They are separate objects, which keeps the pick-up reach apart from the suction.
  core::SceneObject& detector = core::CreateObject("Detector", &player.transform());
  auto& reach = detector.AddComponent<core::SphereCollider>();
  reach.SetRadius(0.9f);
  reach.SetIsTrigger(true);
  detector.AddComponent<CollectItem::CollectableItemDetector>();

  // The suction reaches about a unit around the nozzle's mouth.
  core::SceneObject& mouth = core::CreateObject("Mouth", &player.transform());
  // The nozzle's shape ends at z 0.7 + 0.3 = 1.0, so the mouth sits 0.1 beyond its tip. With the
  // radius of 1.2 below, the suction spans z -0.1 to 2.3 in front of the player's centre.
  mouth.transform().SetLocalPosition({0.0f, -0.2f, 1.1f});
  auto& suction = mouth.AddComponent<core::SphereCollider>();
  suction.SetRadius(1.2f);
  suction.SetIsTrigger(true);
  // Starts off, so nothing is sucked in before the mover's first Update; from then on the mover
  // sets this state every frame.
  suction.SetEnabled(false);
  mouth.AddComponent<VacuumCenter>()._vacuumTime = 0.25f;

  auto& mover = player.AddComponent<CollectPlayerMover>();
  mover.speedSlider = &speed;
  mover.nozzle = &suction;
}

core::SceneObject& Collectable(const char* name, const std::shared_ptr<core::MeshData>& mesh,
                               const std::shared_ptr<core::Material>& material, Vec3 position, Vec3 scale) {
  core::SceneObject& o = Shape(name, mesh, material, position, scale);
  // Kinematic, so an item hangs at the height it was placed instead of falling.
  o.AddComponent<core::Rigidbody>().SetIsKinematic(true);
  o.AddComponent<core::BoxCollider>();
  o.AddComponent<CollectItem::CollectableItem>();
  o.AddComponent<CollectItem::ItemCollectEffect>();
  return o;
}

void BuildItems(const Assets& a) {
  // Three coins named alike (one group), a gem and two stars off the path.
  for (Vec3 p : {Vec3(-1.5f, 0.4f, -6.0f), Vec3(3.0f, 0.4f, -7.5f), Vec3(-3.5f, 0.4f, 7.0f)}) {
    // Only the coin at z -6 lies on the straight line north from kPlayerStart. The other two need
    // the player steered to them, so that walk alone leaves the coin group incomplete.
    core::SceneObject& coin = Collectable("Coin", a.ring, a.coin, p, {1.0f, 1.0f, 1.0f});
    coin.transform().SetRotation(core::Quat::Euler(90.0f, 0.0f, 0.0f));
  }
  Collectable("Gem", a.sphere, a.gem, {3.5f, 0.4f, 4.0f}, {0.6f, 0.6f, 0.6f});
  Collectable("Star", a.cube, a.star, {-3.5f, 0.3f, -1.5f}, {0.4f, 0.4f, 0.4f});
  Collectable("Star", a.cube, a.star, {3.0f, 0.3f, 10.0f}, {0.4f, 0.4f, 0.4f});

  // The spawner's item template and the spawner, with the secondary button to spawn.
  core::SceneObject& prefab = core::Engine::CreateTemplate("Block");
  prefab.AddComponent<core::MeshFilter>().SetSharedMesh(a.cube);
  prefab.AddComponent<core::MeshRenderer>().SetSharedMaterials({a.column});
  prefab.transform().SetLocalScale({0.3f, 0.3f, 0.3f});
  // Left without SetIsKinematic, unlike the items from Collectable; the spawner is given
  // _disableRigid below.
  prefab.AddComponent<core::Rigidbody>();
  prefab.AddComponent<core::BoxCollider>();
  prefab.AddComponent<CollectItem::CollectableItem>();
  prefab.AddComponent<CollectItem::ItemCollectEffect>();
  // The spawned items are the spawner's children: the spawner stays unscaled
  // so that they keep their own scale, and the flat pad is a child beside them.
  core::SceneObject& spawnerObject = core::CreateObject("Spawner");
  spawnerObject.transform().SetPosition(kSpawnerPosition);
  Shape("Pad", a.cube, a.spawner, Vec3::Zero(), {0.8f, 0.1f, 0.8f}, &spawnerObject.transform());
  auto& spawner = spawnerObject.AddComponent<CollectItem::ItemSpawner>();
  spawner._itemPrefab = &prefab;
  // Slightly more than the template cube's side of 0.3, so keep the two in step when resizing the
  // cube.
  spawner._itemHeight = 0.35f;
  spawner._disableRigid = true;
  spawnerObject.AddComponent<CollectItem::SpawnSample>()._spawner = &spawner;
}

// Scatters the specks over a disc around kDustCentre and returns how many were made, the baseline
// for the vacuumed count.
int BuildDust(const Assets& a) {
  for (int i = 0; i < kDustCount; ++i) {
    // The disc is flat on the ground, so d.y becomes an offset in z: d = (0.6, -0.6) puts a speck
    // at x 2.4, z -0.1.
    const core::Vec2 d = core::Random::InsideUnitCircle() * kDustRadius;
    const float y = core::Random::Range(0.05f, 0.5f);
    core::SceneObject& speck =
        Shape("Dust", a.speck, a.dust, {kDustCentre.x + d.x, y, kDustCentre.z + d.y}, {0.12f, 0.12f, 0.12f});
    speck.AddComponent<core::SphereCollider>();
    speck.AddComponent<Dust>();
  }
  return kDustCount;
}

// Built on the first call and then shared by both walkers and by any later build of the scene. The
// state names and the "Blend" parameter are looked up by string in BlendWalk, so they must be
// renamed in both places.
std::shared_ptr<core::RuntimeAnimatorController> WalkerController() {
  static const auto controller = [] {
    auto c = std::make_shared<core::RuntimeAnimatorController>("Walker");
    c->AddState("Idle", 1.0f);
    c->AddState("Walk", 0.8f);
    c->AddFloat("Blend");
    return c;
  }();
  return controller;
}

void BuildWalkers(const Assets& a) {
  const Vec3 centres[2] = {{-1.5f, 0.0f, 5.0f}, {2.0f, 0.0f, 7.5f}};
  for (int i = 0; i < 2; ++i) {
    core::SceneObject& centre = core::CreateObject(i == 0 ? "Walk Area A" : "Walk Area B");
    centre.transform().SetPosition(centres[i]);
    core::SceneObject& walker = core::CreateObject(i == 0 ? "Walker A" : "Walker B");
    // Starts one unit south of the centre, inside the roaming radius of 2 set below.
    walker.transform().SetPosition(centres[i] + Vec3(0.0f, 0.0f, -1.0f));
    Shape("Body", a.cube, a.walker, {0.0f, 1.0f, 0.0f}, {0.6f, 0.8f, 0.4f}, &walker.transform());
    Shape("Head", a.sphere, a.walker, {0.0f, 1.65f, 0.0f}, {0.4f, 0.4f, 0.4f}, &walker.transform());
    core::Transform* legs[2];
    for (int side = 0; side < 2; ++side) {
      core::SceneObject& hip = core::CreateObject(side == 0 ? "Hip L" : "Hip R", &walker.transform());
      // The hip is the pivot at height 0.6, and the leg below it is 0.6 long with its centre 0.3
      // down, so it runs from hip to ground. BlendWalk turns the hip, which swings the leg from
      // its top rather than about its middle.
      hip.transform().SetLocalPosition({side == 0 ? -0.15f : 0.15f, 0.6f, 0.0f});
      Shape("Leg", a.cube, a.walker, {0.0f, -0.3f, 0.0f}, {0.18f, 0.6f, 0.18f}, &hip.transform());
      legs[side] = &hip.transform();
    }
    // A top speed of 2 squares to 4, which is BlendWalk::kFullBlend, so the legs reach a full
    // stride just at full speed.
    walker.AddComponent<core::NavMeshAgent>().SetSpeed(2.0f);
    core::Animator& animator = walker.AddComponent<core::Animator>();
    animator.SetRuntimeAnimatorController(WalkerController());
    RandomMove& move = walker.AddComponent<RandomMove>();
    move.central = &centre.transform();
    move.radius = 2.0f;
    move.waitTime = 1.0f;
    BlendWalk& walk = walker.AddComponent<BlendWalk>();
    // BlendWalk uses all three references without checking them, so they must be set before its
    // first Update.
    walk.animator = &animator;
    walk.leftLeg = legs[0];
    walk.rightLeg = legs[1];
  }
}

void BuildRunners(const Assets& a) {
  for (int i = 0; i < 4; ++i) {
    // Spaces the four runners a quarter turn apart, one unit from the pen's centre and so inside
    // its radius of 1.8. For i = 1 the offset (0, 0.25, 1) turns to (1, 0.25, 0), giving a start
    // at (3, 0.25, -4.5).
    const float angle = static_cast<float>(i) * 90.0f;
    core::SceneObject& runner =
        Shape("Runner", a.sphere, a.runner, kPenCentre + core::Quat::Euler(0.0f, angle, 0.0f) * Vec3(0.0f, 0.25f, 1.0f),
              {0.5f, 0.5f, 0.5f});
    // Faces 45 degrees off the outward direction, so the runners set out on four different
    // headings.
    runner.transform().SetRotation(core::Quat::Euler(0.0f, angle + 45.0f, 0.0f));
    runner.AddComponent<core::Rigidbody>().SetIsKinematic(true);
    // A trigger reports overlaps but does not push, so runners pass through the player and each
    // other.
    runner.AddComponent<core::SphereCollider>().SetIsTrigger(true);
    runner.AddComponent<RandomMovement>();
    auto& pen = runner.AddComponent<StayInPen>();
    pen.centre = kPenCentre;
    pen.radius = kPenRadius;
  }
}

int BuildCrates(const Assets& a) {
  // Two crates stand on the line north and the third on the way east to the dust. At y 0.3, half
  // their side, they rest on the ground.
  const Vec3 places[] = {{-1.5f, 0.3f, -4.5f}, {-1.5f, 0.3f, -3.0f}, {-0.2f, 0.3f, 0.5f}};
  for (Vec3 place : places) {
    core::SceneObject& crate = Shape("Crate", a.cube, a.crate, place, {0.6f, 0.6f, 0.6f});
    // Left dynamic, unlike the collectable items, so crates respond to gravity and contacts.
    crate.AddComponent<core::Rigidbody>().SetMass(2.0f);
    crate.AddComponent<core::BoxCollider>();
    crate.AddComponent<Destroy>();
  }
  // Taken from the array, so adding a place keeps the destroyed count right.
  return static_cast<int>(std::size(places));
}

void BuildCollect() {
  const Assets a;
  BuildCamera();
  // Centred at y -0.25 and 0.5 thick, so its top is at y 0, the level the other heights assume. It
  // runs from z -10 to 20; the verge joins it at z -10 and has no collider.
  core::SceneObject& ground = Shape("Ground", a.cube, a.ground, {0.0f, -0.25f, 5.0f}, {18.0f, 0.5f, 30.0f});
  ground.AddComponent<core::BoxCollider>();
  // The ground's south end as the camera sees it under the slider; nothing stands there.
  Shape("Verge", a.cube, a.ground, {0.0f, -0.25f, -13.0f}, {18.0f, 0.5f, 6.0f});

  core::SceneObject& managerObject = core::CreateObject("CollectableItemManager");
  auto& manager = managerObject.AddComponent<CollectItem::CollectableItemManager>();
  CollectTally& tally = managerObject.AddComponent<CollectTally>();
  tally.manager = &manager;
  // The subscription captures a Ref rather than a pointer, so an event raised after the tally is
  // gone finds TryGet null and does nothing.
  core::Ref<CollectTally> tallyRef(tally);
  manager._onCollect.Subscribe([tallyRef] {
    if (CollectTally* t = tallyRef.TryGet()) ++t->collectEvents;
  });

  // The slider must exist before the player, whose mover keeps a reference to it.
  core::Slider& speed = BuildSpeedSlider();
  BuildPlayer(a, speed);
  BuildItems(a);
  // This count and the crate count below are the starting figures from which CollectOutcome
  // subtracts the survivors.
  tally.dustAtStart = BuildDust(a);
  BuildWalkers(a);
  BuildRunners(a);
  tally.destroyablesAtStart = BuildCrates(a);
}

// A spawned column's id is a GUID: 36 characters with hyphens at 8, 13, 18 and 23.
bool IsGuid(const std::string& id) {
  // Checks only the length and the hyphens, not the other characters. The length comes first, so
  // the indexing never goes past the end.
  return id.size() == 36 && id[8] == '-' && id[13] == '-' && id[18] == '-' && id[23] == '-';
}

SceneOutcome CollectOutcome() {
  auto* tally = core::FindObjectOfType<CollectTally>();
  // Covers a call made when the scene was never built or has already been taken down.
  if (!tally || !tally->manager) return {"collect: the scene's item manager is missing", false};
  tally->LateUpdate();  // items registered since the last frame

  // Groups in the order their first item was registered; spawned columns,
  // whose ids are fresh GUIDs, are numbered. An item counts as collected once
  // it has arrived and been removed.
  struct Group {
    std::string label;
    int items = 0;
    int collected = 0;
  };
  std::vector<Group> groups;
  std::map<std::string, size_t> byId;
  int columns = 0;
  const auto& items = tally->manager->Items();
  for (size_t i = 0; i < items.size(); ++i) {
    // The ids run parallel to Items() and remain readable after an item is removed, so a collected
    // item still counts towards its group. The refresh above must come first, or a late item would
    // have no entry here.
    const std::string& id = tally->ids[i];
    // A new id is mapped to the index its group is about to take, and the push_back on the next
    // line makes that true. Ids Coin, Gem, Coin give indices 0, 1, 0.
    auto [it, added] = byId.try_emplace(id, groups.size());
    // The counter moves only for GUID ids, so columns are numbered 1, 2 and so on whatever other
    // groups lie between them.
    if (added) groups.push_back({IsGuid(id) ? fmt::format("column {}", ++columns) : id});
    Group& g = groups[it->second];
    ++g.items;
    if (!items[i]) ++g.collected;
  }
  bool wholeGroup = false;
  std::string perGroup;
  for (const Group& g : groups) {
    // Gives text such as "Coin 1/3, column 1 20/20"; the separator is left out before the first
    // group.
    perGroup += fmt::format("{}{} {}/{}", perGroup.empty() ? "" : ", ", g.label, g.collected, g.items);
    // One complete group is enough.
    wholeGroup = wholeGroup || (g.items > 0 && g.collected == g.items);
  }
  const int dustLeft = static_cast<int>(core::FindObjectsOfType<Dust>(true).size());
  // With 40 specks left of 160, this is 120.
  const int vacuumed = tally->dustAtStart - dustLeft;
  const int destroyed = tally->destroyablesAtStart - static_cast<int>(core::FindObjectsOfType<Destroy>(true).size());
  SceneOutcome outcome;
  // Destroyed crates are reported in the summary but do not affect success.
  outcome.ok = wholeGroup && vacuumed > 0;
  outcome.summary =
      fmt::format("collect: {}; collect events {}; dust vacuumed {}/{}; destroyed {}/{}; {}", perGroup,
                  tally->collectEvents, vacuumed, tally->dustAtStart, destroyed, tally->destroyablesAtStart,
                  outcome.ok ? "done" : "not done: no whole group collected or no dust vacuumed");
  return outcome;
}

}  // namespace

// Only fills in the description; no object is made until the build callback runs.
KitScene CollectScene() {
  KitScene scene;
  scene.name = kSceneName;
  scene.description = "collecting kit: items fly to the player, a spawned column, a vacuum, wanderers";
  scene.build = BuildCollect;
  scene.script = kCollectScript;
  // Counting each + from the line above it, the script ends at frame 304, so 330 leaves a short
  // margin. A longer script needs a higher limit.
  scene.frames = 330;
  scene.outcome = CollectOutcome;
  return scene;
}

}  // namespace scenes
