/*
 * Stages a ball thrown at a breakable wall and judges the result. BuildWallScene sets up camera,
 * floor and ball and calls BuildBreakableWall, which hangs a drawn face under an unscaled root and
 * gives its breaking component the shared shard template. Once the scene has run, the outcome
 * function made in WallKitScene calls CountShards, which finds the face by its path and compares
 * each shard's local pose with the one it was cut at. Builder and counter are tied only by the
 * names "Wall" and "Face", so these must change together.
 */
#include "scenes/WallScene.h"

#include <cmath>
#include <memory>
#include <string>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/physics/SphereCollider.h"
#include "core/render/Camera.h"
#include "core/render/Color.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "cutting/ProceduralMesh.h"
#include "scenes/KitScene.h"
#include "scenes/SceneParts.h"
#include "wall/BreakableWall.h"
#include "wall/RestingShard.h"

namespace scenes {

namespace {

using core::Vec3;

// A shard has to exceed just one of these limits to count as moved: 0.04 with a turn of 6 degrees
// counts, 0.04 with 4 degrees does not.
constexpr float kMovedDistance = 0.05f;
constexpr float kMovedDegrees = 5.0f;

// Templates outlive scene loads, so the match's restarts would pile them up:
// one per engine run serves every wall.
core::SceneObject& ShardTemplate() {
  static core::Ref<core::SceneObject> shard;
  // The static lasts as long as the process, but the template may not. Testing the reference on
  // every call builds a new one when the old object is gone.
  if (shard) return *shard;
  core::SceneObject& t = core::Engine::CreateTemplate("Shard");
  auto& body = t.AddComponent<core::Rigidbody>();
  body.SetMass(0.5f);
  // A dynamic body needs a convex shape. No mesh is set here, neither on the collider nor on the
  // filter, because the template holds only what all shards have in common.
  t.AddComponent<core::MeshCollider>().SetConvex(true);
  t.AddComponent<core::MeshFilter>();
  t.AddComponent<core::MeshRenderer>().SetSharedMaterials({MakeMaterial("Brick", {0.72f, 0.42f, 0.3f, 1.0f})});
  t.AddComponent<RestingShard>();
  shard = t;
  return t;
}

}  // namespace

core::SceneObject& BuildBreakableWall(const char* name, Vec3 base, Vec3 size, int points) {
  core::SceneObject& wall = core::CreateObject(name);
  wall.transform().SetPosition(base);
  core::SceneObject& face = core::CreateObject("Face", &wall.transform());
  // Lifts the centred cube by half its height so that its bottom rests on the base: a height of 2
  // puts the centre at y = 1 and the wall spans 0 to 2.
  face.transform().SetLocalPosition({0.0f, 0.5f * size.y, 0.0f});
  face.transform().SetLocalScale(size);
  face.AddComponent<core::MeshFilter>().SetSharedMesh(UnitCube());
  face.AddComponent<core::MeshRenderer>().SetSharedMaterials({MakeMaterial("Stone", {0.5f, 0.5f, 0.5f, 1.0f})});
  auto& breakable = face.AddComponent<BreakableWall>();
  breakable.NumberOfPoints = points;
  breakable.ShardPrefab = ShardTemplate();
  return wall;
}

void BuildWallScene() {
  core::SceneObject& cameraObject = core::CreateObject("Main Camera");
  cameraObject.SetTag("MainCamera");
  cameraObject.transform().SetPosition({0.0f, 1.2f, -6.0f});
  cameraObject.AddComponent<core::Camera>().SetFieldOfView(50.0f);

  core::SceneObject& floor = core::CreateObject("Floor");
  // Half the thickness of 0.5 below zero, so the top of the floor is at y = 0, where the wall
  // stands.
  floor.transform().SetPosition({0.0f, -0.25f, 0.0f});
  floor.transform().SetLocalScale({12.0f, 0.5f, 12.0f});
  floor.AddComponent<core::MeshFilter>().SetSharedMesh(UnitCube());
  floor.AddComponent<core::MeshRenderer>().SetSharedMaterials({MakeMaterial("Ground", {0.35f, 0.4f, 0.35f, 1.0f})});
  floor.AddComponent<core::BoxCollider>();

  BuildBreakableWall("Wall", {0.0f, 0.0f, 0.0f}, {3.0f, 2.0f, 0.25f}, kWallScenePoints);

  // Thrown from in front of the camera's feet, high enough to land in the
  // wall's upper half after half a second of flight.
  core::SceneObject& ball = core::CreateObject("Ball");
  ball.transform().SetPosition({0.2f, 0.6f, -5.0f});
  ball.transform().SetLocalScale({0.5f, 0.5f, 0.5f});
  ball.AddComponent<core::MeshFilter>().SetSharedMesh(
      SharedMesh(MeshCutter::ProceduralMesh::UvSphere(0.5f, 16, 8), "Ball"));
  ball.AddComponent<core::MeshRenderer>().SetSharedMaterials({MakeMaterial("Ball", {0.2f, 0.3f, 0.8f, 1.0f})});
  ball.AddComponent<core::SphereCollider>();
  auto& body = ball.AddComponent<core::Rigidbody>();
  body.SetMass(5.0f);
  // The centre needs 4.875 / 8 = 0.61 s to reach the wall's front at z = -0.125. Under a gravity
  // of 9.81 it is then at 0.6 + 2.74 - 1.82 = 1.52, above the middle of the 2 high wall. Changing
  // the start, the speed or the wall's size shifts this point.
  body.SetVelocity({0.0f, 4.5f, 8.0f});
}

ShardCount CountShards(const char* wallName) {
  ShardCount count;
  const core::SceneObject* face = core::Find(std::string(wallName) + "/Face");
  // An unknown wall yields zero made and zero moved, which the scene's outcome turns into a
  // failure.
  if (!face) return count;
  // Shards are cut at the face's origin: their local pose is how far they went.
  for (const core::Transform* child : face->transform().Children()) {
    // The mesh collider is what marks a child as a shard; other children enter neither count.
    if (!child->sceneObject().GetComponent<core::MeshCollider>()) continue;
    ++count.made;
    if (child->LocalPosition().Magnitude() > kMovedDistance ||
        core::Quat::Angle(child->LocalRotation(), core::Quat::Identity()) > kMovedDegrees)
      ++count.moved;
  }
  return count;
}

KitScene WallKitScene() {
  KitScene scene;
  scene.name = "wall";
  scene.description = "a wall broken into 30 Voronoi shards, knocked over by a thrown ball";
  scene.build = BuildWallScene;
  scene.frames = 180;
  scene.outcome = [] {
    const ShardCount c = CountShards("Wall");
    // The flag is true only if shards exist and at least one has moved: 30 made and 0 moved is a
    // failure.
    return SceneOutcome{"wall: " + std::to_string(c.made) + " shards made, " + std::to_string(c.moved) + " moved",
                        c.made > 0 && c.moved > 0};
  };
  return scene;
}

}  // namespace scenes
