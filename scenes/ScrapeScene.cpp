// The scraping kit's scene: three slabs shattered into fragments, one plough
// per slab swept along a fixed path, one ScrapeController per kind, contents
// hidden in the slabs (each slab's in its own controller's list, so only
// that slab's fragments reveal them) and a snow field beside them.
#include <fmt/format.h>

#include <memory>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/engine/Time.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Camera.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "cutting/ProceduralMesh.h"
#include "kits/scrape/EmbeddedContent.h"
#include "kits/scrape/InstantiateSnow.h"
#include "kits/scrape/ScrapableDetector.h"
#include "kits/scrape/ScrapeController.h"
#include "kits/scrape/ScrapingTargets.h"
#include "kits/scrape/SimpleEmbeddedContent.h"
#include "platform/shatter/MeshShatter.h"
#include "scenes/KitScene.h"
#include "scenes/PathMover.h"
#include "scenes/SceneParts.h"

namespace scenes {
namespace {

using core::Vec3;
using ScrapeLib::ScrapeKind;

constexpr int kFragmentsPerSlab = 24;
// Centre to centre along z, so the slabs stand at z = -4.5, 0 and 4.5. A plough reaches at most
// 0.6 + 1.2 = 1.8 from its slab's centre, while the next slab begins 4.5 - 1.0 = 3.5 away, so it
// stays clear of the neighbours.
constexpr float kSlabSpacing = 4.5f;
constexpr Vec3 kSlabSize{3.0f, 0.3f, 2.0f};
constexpr float kPloughSpeed = 1.2f;  // m/s

// Gives an object its mesh and one material, but no collider or body; callers add those through
// the returned reference. Position is in world space, while the scale is relative to `parent`.
core::SceneObject& Visible(const char* name, const std::shared_ptr<core::MeshData>& mesh,
                           const std::shared_ptr<core::Material>& material, Vec3 position, Vec3 scale,
                           core::Transform* parent = nullptr) {
  core::SceneObject& o = core::CreateObject(name, parent);
  o.transform().SetPosition(position);
  o.transform().SetLocalScale(scale);
  o.AddComponent<core::MeshFilter>().SetSharedMesh(mesh);
  o.AddComponent<core::MeshRenderer>().SetSharedMaterials({material});
  return o;
}

// What the outcome reads, refreshed by the builder of each run.
struct SceneState {
  std::vector<core::Ref<ScrapeLib::ScrapeController>> controllers;  // Vanish, Split, SplitAndVanish
  std::vector<core::Ref<ScrapeLib::EmbeddedContent>> contents;
  std::vector<core::Ref<PathMover>> ploughs;
  core::Ref<ScrapeLib::InstantiateSnow> snow;
  int fragments = 0;
  // Frame at which ScrapeFinished first saw all ploughs done; -1 until then.
  int doneFrame = -1;
};

// One instance shared by the builder, ScrapeFinished and ScrapeOutcome, which are plain functions
// handed to KitScene and have no other way to pass the run's objects along. Two scrape scenes
// cannot run side by side on it.
SceneState& State() {
  static SceneState state;
  return state;
}

void BuildScrapeScene() {
  SceneState& state = State();
  // Without this reset a second build in the same process would append to the old lists, add to
  // the old fragment count and keep the old doneFrame.
  state = SceneState{};
  const auto cube = SharedMesh(MeshCutter::ProceduralMesh::Cube(1.0f, 2), "Cube");
  const auto ball = SharedMesh(MeshCutter::ProceduralMesh::UvSphere(0.5f, 10, 6), "Lump");
  const auto ground = MakeMaterial("Ground", {0.32f, 0.42f, 0.30f, 1.0f});
  const auto snowWhite = MakeMaterial("Snow", {0.95f, 0.96f, 1.0f, 1.0f});
  const auto steel = MakeMaterial("Plough", {0.25f, 0.27f, 0.32f, 1.0f});
  const auto inside = MakeMaterial("Inside", {0.45f, 0.30f, 0.20f, 1.0f});
  const core::Color slabColours[] = {
      {0.80f, 0.35f, 0.30f, 1.0f}, {0.30f, 0.55f, 0.85f, 1.0f}, {0.85f, 0.75f, 0.30f, 1.0f}};
  const auto gold = MakeMaterial("Treasure", {1.0f, 0.85f, 0.2f, 1.0f});

  core::SceneObject& cameraObject = core::CreateObject("Main Camera");
  cameraObject.SetTag("MainCamera");
  // The screen is tall: the slabs lie one behind the other.
  const Vec3 eye(0.0f, 13.0f, -10.5f);
  cameraObject.transform().SetPosition(eye);
  // The view direction is (0, -13, 12), which looks down at about 47 degrees.
  cameraObject.transform().SetRotation(core::Quat::LookRotation(Vec3(0.0f, 0.0f, 1.5f) - eye));
  cameraObject.AddComponent<core::Camera>().SetFieldOfView(60.0f);

  // Centred at y = -0.5 and one unit high, so its top lies at y = 0, where the slabs rest.
  core::SceneObject& floor = Visible("Floor", cube, ground, {0.0f, -0.5f, 2.0f}, {9.0f, 1.0f, 19.0f});
  floor.AddComponent<core::BoxCollider>();

  // The kinds, names and slabColours arrays run in parallel: index k picks the same slab in all
  // three. ScrapeOutcome relies on this order too, so a reordering here must be matched in its
  // summary text.
  const ScrapeKind kinds[] = {ScrapeKind::Vanish, ScrapeKind::Split, ScrapeKind::SplitAndVanish};
  const char* names[] = {"Vanish Slab", "Split Slab", "SplitAndVanish Slab"};
  for (int k = 0; k < 3; ++k) {
    const float x = 0.0f;
    const float z = (static_cast<float>(k) - 1.0f) * kSlabSpacing;
    const Vec3 centre(x, kSlabSize.y * 0.5f, z);
    core::SceneObject& slab = Visible(names[k], cube, MakeMaterial(names[k], slabColours[k]), centre, kSlabSize);
    slab.AddComponent<shatter::MeshShatter>().insideMaterial = inside;
    auto& target = slab.AddComponent<ScrapeLib::ScrapingTargets>();
    target.partitionCount = kFragmentsPerSlab;
    target.Initialize();
    // Counted from what the target really holds after Initialize, not assumed to be 3 * 24 = 72.
    state.fragments += static_cast<int>(target.GetScrapables().size());

    // Two treasures hidden in each slab: a growing one and a plain one. They
    // are this slab's controller's own: the other controllers never see them.
    std::vector<core::Ref<ScrapeLib::EmbeddedContent>> slabContents;
    for (int c = 0; c < 2; ++c) {
      const Vec3 at(x + (c == 0 ? -0.7f : 0.7f), 0.2f, z + (c == 0 ? -0.3f : 0.3f));
      core::SceneObject& gem = Visible(c == 0 ? "Gem" : "Coin", cube, gold, at, {0.35f, 0.35f, 0.35f});
      gem.AddComponent<core::Rigidbody>();
      gem.AddComponent<core::MeshCollider>().SetConvex(true);
      if (c == 0)
        slabContents.emplace_back(gem.AddComponent<ScrapeLib::EmbeddedContent>());
      else
        slabContents.emplace_back(gem.AddComponent<ScrapeLib::SimpleEmbeddedContent>());
    }
    // The joint list serves the outcome's "revealed x of y"; the controller below gets just this
    // slab's two contents.
    state.contents.insert(state.contents.end(), slabContents.begin(), slabContents.end());

    // The plough: a kinematic trigger dragged across the slab and back.
    core::SceneObject& plough = Visible("Plough", cube, steel, {x - 2.2f, 0.35f, z}, {0.25f, 0.5f, kSlabSize.z + 0.4f});
    plough.AddComponent<core::BoxCollider>().SetIsTrigger(true);
    // PathMover drives the plough with MovePosition and throws if its object carries no Rigidbody.
    plough.AddComponent<core::Rigidbody>().SetIsKinematic(true);
    auto& detector = plough.AddComponent<ScrapeLib::ScrapableDetector>();
    auto& mover = plough.AddComponent<PathMover>();
    mover.speed = kPloughSpeed;
    // The plough starts at x - 2.2, clear of the slab's edge at x - 1.5. It is 2.4 deep, so at z +
    // 0.6 it covers z - 0.6 to z + 1.8 and leaves a strip of the slab, which ends at z - 1.0. The
    // way back at z - 0.6 covers z - 1.8 to z + 0.6 and takes that strip. Changing the offsets or
    // the depth can leave part of the slab untouched.
    mover.waypoints = {{x + 2.2f, 0.35f, z + 0.6f}, {x + 2.2f, 0.35f, z - 0.6f}, {x - 2.2f, 0.35f, z - 0.6f}};
    state.ploughs.emplace_back(mover);

    core::SceneObject& controllerObject = core::CreateObject(fmt::format("{} Controller", names[k]));
    auto& controller = controllerObject.AddComponent<ScrapeLib::ScrapeController>();
    // Detector, target and contents all come from this pass of the loop, which keeps each
    // controller to its own slab and plough.
    controller._scrapableDetector = detector;
    controller._targets = {target};
    controller._contents = slabContents;
    controller._scrapeKind = kinds[k];
    controller._vanishTime = 1.5f;
    // Appended in the order of k, since ScrapeOutcome tells the kinds apart by index alone.
    state.controllers.emplace_back(controller);
  }

  // The snow field: lumps scattered over the ground behind the slabs.
  core::SceneObject& area = Visible("Snow Ground", cube, ground, {0.0f, 0.0f, 9.0f}, {8.0f, 0.02f, 4.0f});
  area.AddComponent<core::MeshCollider>();
  core::SceneObject& lump = core::Engine::CreateTemplate("Snow Lump");
  lump.AddComponent<core::MeshFilter>().SetSharedMesh(ball);
  lump.AddComponent<core::MeshRenderer>().SetSharedMaterials({snowWhite});
  core::SceneObject& field = core::CreateObject("Snow Field");
  auto& snow = field.AddComponent<ScrapeLib::InstantiateSnow>();
  snow._area = area.GetComponent<core::MeshCollider>();
  snow._prefab = lump;
  state.snow = snow;
}

// Has a side effect: the first call that finds all ploughs done stores the frame, and later calls
// measure from it. It therefore has to be asked after each frame; a late first call would start
// the wait late. A plough that no longer exists counts as not done, so the run then goes on to its
// frame budget.
bool ScrapeFinished() {
  SceneState& state = State();
  for (const auto& plough : state.ploughs)
    if (!plough || !plough->Done()) return false;
  // Let the last pieces and reveals play out for two seconds.
  if (state.doneFrame < 0) state.doneFrame = core::Time::FrameCount();
  // With doneFrame 505, for example, this turns true at frame 625.
  return core::Time::FrameCount() - state.doneFrame >= 120;
}

SceneOutcome ScrapeOutcome() {
  const SceneState& state = State();
  int scraped[3] = {0, 0, 0};
  // The bound of 3 protects the fixed array; a controller that is gone leaves its count at 0,
  // which makes the run fail below.
  for (size_t k = 0; k < state.controllers.size() && k < 3; ++k)
    if (const auto* c = state.controllers[k].TryGet()) scraped[k] = c->ScrapedCount();
  int revealed = 0;
  for (const auto& content : state.contents)
    if (const auto* c = content.TryGet(); c && c->Revealed()) ++revealed;
  const int placed = state.snow ? state.snow->Placed() : 0;
  const int rejected = state.snow ? state.snow->Rejected() : 0;
  SceneOutcome outcome;
  outcome.summary = fmt::format(
      "scrape: {} fragments; scraped Vanish {}, Split {}, SplitAndVanish {}; contents revealed {} of {}; snow {} "
      "placed, {} rejected",
      state.fragments, scraped[0], scraped[1], scraped[2], revealed, state.contents.size(), placed, rejected);
  // Each kind must have scraped something and at least one content must be revealed. The snow
  // counts are reported but do not affect the result.
  outcome.ok = scraped[0] > 0 && scraped[1] > 0 && scraped[2] > 0 && revealed > 0;
  return outcome;
}

}  // namespace

KitScene ScrapeScene() {
  KitScene scene;
  scene.name = "scrape";
  scene.description = "ploughs scrape three shattered slabs (vanish, split, shrink), revealing treasure; a snow field";
  scene.build = BuildScrapeScene;
  // The path is about 4.44 + 1.2 + 4.4 = 10.04 m, or 8.4 s at 1.2 m/s. At 60 frames per second
  // that is some 502 frames, plus the 120 of the wait, so 900 leaves room. A longer path or slower
  // plough needs a new budget.
  scene.frames = 900;
  scene.finished = ScrapeFinished;
  scene.outcome = ScrapeOutcome;
  return scene;
}

}  // namespace scenes
