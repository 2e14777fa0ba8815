// The blade scene: a blade on an arm goes twice round a ring of cuttable
// objects (two boxes, a pillar, a ball and a figure), slowly tilting as it
// goes. The first round cuts every object by an upright plane and starts one
// slicing sequence per object; the second round, a quarter of a second before
// the fades begin, cuts the pieces again by tilted planes, so the sequences
// grow. Every piece dissolves and is removed; the run ends once nothing cut
// is left.

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/log/Log.h"
#include "core/mesh/ModelFile.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Camera.h"
#include "core/render/Color.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/render/ModelInstance.h"
#include "core/render/ParticleSystem.h"
#include "cutting/Cutter.h"
#include "cutting/CutterTarget.h"
#include "cutting/ProceduralMesh.h"
#include "scenes/BladeSceneWatch.h"
#include "scenes/KitScene.h"
#include "scenes/SceneParts.h"
#include "slicing/Blade.h"
#include "slicing/BladeController.h"
#include "slicing/Slicer.h"

namespace scenes {

namespace {

using core::Vec3;
using MeshCutter::Demo::Blade;
using MeshCutter::Demo::BladeController;

// The ring: the arm turns about a vertical axis through kPivot; the blade sits
// kRadius out and reaches kReach up and down from the arm's height.
constexpr Vec3 kPivot{0.0f, 0.8f, 0.0f};
constexpr float kRadius = 2.2f;
constexpr float kReach = 0.8f;
// Two rounds of 1.25 s after half a second: an object cut in the first round
// is met again 1.25 s later, before its sequence's fade at 1.58 s.
constexpr float kDelay = 0.5f;
constexpr float kRounds = 2.0f;
constexpr float kRoundTime = 1.25f;
// Over both rounds the blade tilts from upright by this much about world x.
constexpr float kTilt = 60.0f;
constexpr const char* kModelFile = "cesium-man-static.glb";

// Where the arm carries the blade at `degrees` of its turn, at height y.
Vec3 OnRing(float degrees, float y) {
  const float a = degrees * std::numbers::pi_v<float> / 180.0f;
  return {kPivot.x + kRadius * std::cos(a), y, kPivot.z - kRadius * std::sin(a)};
}

// A cuttable object: the mesh on the object itself, a box fitted to it.
core::SceneObject& Cuttable(const char* name, const std::shared_ptr<core::MeshData>& mesh,
                            const std::shared_ptr<core::Material>& material, const std::shared_ptr<core::Material>& cap,
                            Vec3 position, Vec3 scale, core::Quat rotation = core::Quat::Identity()) {
  core::SceneObject& o = core::CreateObject(name);
  o.transform().SetPosition(position);
  o.transform().SetRotation(rotation);
  o.transform().SetLocalScale(scale);
  o.AddComponent<core::MeshFilter>().SetSharedMesh(mesh);
  o.AddComponent<core::MeshRenderer>().SetSharedMaterials({material});
  auto& target = o.AddComponent<MeshCutter::CutterTarget>();
  target.SetMesh(core::Ref<core::Transform>(o.transform()));
  target.SetCutMaterial(cap);
  o.AddComponent<core::BoxCollider>();
  o.AddComponent<MeshCutter::Demo::Slicer>();
  return o;
}

// RAGSLICE_DATA_DIR, when set, is the only place searched.
std::filesystem::path FindModel() {
  std::vector<std::filesystem::path> dirs = {"../shared/data", "/work/shared/data"};
  if (const char* dir = std::getenv("RAGSLICE_DATA_DIR")) dirs = {dir};
  for (const std::filesystem::path& dir : dirs) {
    const std::filesystem::path path = dir / kModelFile;
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return {};
}

// The figure: the real model when it can be read, else a stretched ball of
// the same height. The Slicer sits on the figure's root; the blade meets a
// box around the body's middle, so the plane runs through the body rather
// than through the model's origin at its feet.
void Figure(const std::shared_ptr<core::Material>& material, const std::shared_ptr<core::Material>& cap,
            Vec3 position) {
  core::SceneObject* root = nullptr;
  core::SceneObject* meshObject = nullptr;
  const std::filesystem::path path = FindModel();
  if (!path.empty()) {
    try {
      const core::ModelFile model = core::LoadModel(path);
      core::ModelInstance instance = core::InstantiateModel(model);
      for (core::SceneObject* node : instance.nodes)
        if (node && node->GetComponent<core::MeshRenderer>()) meshObject = node;
      if (meshObject) {
        root = instance.root;
        root->SetName("CesiumMan");
        meshObject->SetName("CesiumManMesh");
        meshObject->RequireComponent<core::MeshRenderer>().SetSharedMaterials({material});
      } else {
        core::DestroyImmediate(*instance.root);
      }
    } catch (const std::exception& error) {
      core::Log::Warning(fmt::format("blade: {} could not be read ({})", path.string(), error.what()));
    }
  }
  if (!root) {
    core::Log::Info(fmt::format("blade: {} not found; a stretched ball stands in for the figure", kModelFile));
    root = &core::CreateObject("Figure");
    meshObject = &core::CreateObject("FigureMesh", &root->transform());
    meshObject->transform().SetLocalPosition({0.0f, 0.75f, 0.0f});
    meshObject->transform().SetLocalScale({0.35f, 1.5f, 0.5f});
    meshObject->AddComponent<core::MeshFilter>().SetSharedMesh(
        SharedMesh(MeshCutter::ProceduralMesh::UvSphere(0.5f, 24, 12), "Figure"));
    meshObject->AddComponent<core::MeshRenderer>().SetSharedMaterials({material});
  }
  root->transform().SetPosition(position);
  auto& target = root->AddComponent<MeshCutter::CutterTarget>();
  target.SetMesh(core::Ref<core::Transform>(meshObject->transform()));
  target.SetCutMaterial(cap);
  root->AddComponent<MeshCutter::Demo::Slicer>();
  core::SceneObject& body = core::CreateObject("Body", &root->transform());
  body.transform().SetLocalPosition({0.0f, 0.75f, 0.0f});
  body.AddComponent<core::BoxCollider>().SetSize({0.35f, 1.5f, 1.1f});
}

BladeSceneWatch* Watch() { return core::FindObjectOfType<BladeSceneWatch>(true); }

void BuildBlade() {
  const auto stone = MakeMaterial("Stone", {0.42f, 0.44f, 0.48f, 1.0f});
  const auto wood = MakeMaterial("Wood", {0.72f, 0.52f, 0.3f, 1.0f});
  const auto clay = MakeMaterial("Clay", {0.35f, 0.6f, 0.85f, 1.0f});
  const auto rubber = MakeMaterial("Rubber", {0.9f, 0.75f, 0.2f, 1.0f});
  const auto skin = MakeMaterial("Skin", {0.85f, 0.8f, 0.75f, 1.0f});
  const auto steel = MakeMaterial("Steel", {0.8f, 0.82f, 0.88f, 1.0f});
  const auto cap = MakeMaterial("Cut", {0.85f, 0.15f, 0.1f, 1.0f});
  // What the pieces dissolve in: its shader reads "_Destruction".
  const auto fade = MakeMaterial("Dissolve", {1.0f, 0.55f, 0.15f, 1.0f}, "Dissolve");
  const auto cube = SharedMesh(MeshCutter::ProceduralMesh::Cube(1.0f, 1), "Cube");
  const auto ball = SharedMesh(MeshCutter::ProceduralMesh::UvSphere(0.5f, 32, 16), "Ball");

  core::SceneObject& cameraObject = core::CreateObject("Main Camera");
  cameraObject.SetTag("MainCamera");
  cameraObject.transform().SetPosition({0.0f, 7.4f, -7.0f});
  cameraObject.transform().LookAt({0.0f, 0.2f, -0.3f});
  cameraObject.AddComponent<core::Camera>().SetFieldOfView(55.0f);

  core::SceneObject& floor = core::CreateObject("Floor");
  floor.transform().SetPosition({0.0f, -0.05f, 0.0f});
  floor.transform().SetLocalScale({7.0f, 0.1f, 7.0f});
  floor.AddComponent<core::MeshFilter>().SetSharedMesh(cube);
  floor.AddComponent<core::MeshRenderer>().SetSharedMaterials({stone});

  // The ring, in the order the blade meets it.
  Cuttable("Crate", cube, wood, cap, OnRing(40.0f, 0.4f), {0.8f, 0.8f, 0.8f});
  Cuttable("Pillar", cube, clay, cap, OnRing(105.0f, 0.7f), {0.45f, 1.4f, 0.45f});
  Cuttable("Ball", ball, rubber, cap, OnRing(180.0f, 0.45f), {0.9f, 0.9f, 0.9f});
  Figure(skin, cap, OnRing(250.0f, 0.0f));
  Cuttable("Block", cube, wood, cap, OnRing(315.0f, 0.45f), {0.7f, 0.7f, 0.7f}, core::Quat::Euler(20.0f, 45.0f, 0.0f));

  // The cut effect: a short burst, copied at every cut.
  core::SceneObject& spark = core::Engine::CreateTemplate("CutSpark");
  auto& particles = spark.AddComponent<core::ParticleSystem>();
  particles.SetLoop(false);
  particles.SetDuration(0.5f);

  // The arm turns the blade round the ring; the blade holds its own world
  // rotation, tilting from upright (forward axis up) over both rounds.
  core::SceneObject& armObject = core::CreateObject("BladeArm");
  armObject.transform().SetPosition(kPivot);
  auto& arm = armObject.AddComponent<BladeController>();
  arm._delay = kDelay;
  arm._duration = kRounds * kRoundTime;
  arm._rotation = {0.0f, 360.0f * kRounds, 0.0f};

  core::SceneObject& bladeObject = core::CreateObject("Blade", &armObject.transform());
  bladeObject.transform().SetLocalPosition({kRadius, 0.0f, 0.0f});
  bladeObject.transform().SetLocalRotation(core::Quat::Euler(-90.0f, 0.0f, 0.0f));
  bladeObject.AddComponent<MeshCutter::Cutter>().SetCutDefaultMaterial(cap);
  auto& blade = bladeObject.AddComponent<Blade>();
  blade._overrideMaterial = fade;
  blade._effectPrefab = spark;
  auto& edge = bladeObject.AddComponent<core::BoxCollider>();
  edge.SetIsTrigger(true);
  edge.SetSize({0.08f, 0.08f, 2.0f * kReach});
  bladeObject.AddComponent<core::Rigidbody>().SetIsKinematic(true);
  auto& tilt = bladeObject.AddComponent<BladeController>();
  tilt._delay = kDelay;
  tilt._duration = kRounds * kRoundTime;
  tilt._rotation = {kTilt, 0.0f, 0.0f};
  core::SceneObject& look = core::CreateObject("BladeLook", &bladeObject.transform());
  look.transform().SetLocalScale({0.06f, 0.06f, 2.0f * kReach});
  look.AddComponent<core::MeshFilter>().SetSharedMesh(cube);
  look.AddComponent<core::MeshRenderer>().SetSharedMaterials({steel});

  auto& watch = core::CreateObject("BladeWatch").AddComponent<BladeSceneWatch>();
  watch.blade = blade;
  watch.arm = arm;
}

}  // namespace

KitScene BladeScene() {
  KitScene scene;
  scene.name = "blade";
  scene.description = "a blade goes twice round a ring of boxes, a ball and a figure; the pieces drift and dissolve";
  scene.build = BuildBlade;
  scene.frames = 600;
  scene.finished = [] {
    const BladeSceneWatch* watch = Watch();
    return watch && watch->ArmDone() && watch->Ok();
  };
  scene.outcome = [] {
    SceneOutcome outcome;
    const BladeSceneWatch* watch = Watch();
    if (!watch) {
      outcome.summary = "blade: the scene has no watch";
      return outcome;
    }
    outcome.summary = fmt::format(
        "blade: cuts requested {}, done {}, failed {}; pieces made {}; sequences started {}, ended {}; objects left {}",
        watch->requested, watch->done, watch->failed, watch->pieces, watch->sequences.size(), watch->Ended(),
        watch->ObjectsLeft());
    outcome.ok = watch->Ok();
    return outcome;
  };
  return scene;
}

}  // namespace scenes
