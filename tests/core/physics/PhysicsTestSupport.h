#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/Transform.h"
#include "core/mesh/MeshData.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Collider.h"
#include "core/physics/Collision.h"
#include "core/physics/Rigidbody.h"

namespace physics_test {

/// Records the physics events its object receives as "enter:<other object>",
/// "exit:<other>", "collision:<other>", with its own object's position at each.
class EventRecorder : public core::Behaviour {
 public:
  void OnTriggerEnter(core::Collider& other) override { Add("enter:" + other.sceneObject().Name()); }
  void OnTriggerExit(core::Collider& other) override { Add("exit:" + other.sceneObject().Name()); }
  void OnCollisionEnter(const core::Collision& c) override {
    Add("collision:" + c.sceneObject().Name());
    collisions.push_back(c);
  }
  void Add(std::string event) {
    if (sink) sink->push_back(event);
    events.push_back(std::move(event));
    positions.push_back(transform().Position());
  }
  int Count(const std::string& event) const {
    int n = 0;
    for (const auto& e : events) n += e == event ? 1 : 0;
    return n;
  }

  std::vector<std::string> events;
  std::vector<core::Vec3> positions;
  std::vector<core::Collision> collisions;
  std::shared_ptr<std::vector<std::string>> sink;  // outlives the component
};

/// Unit cube around the origin, outward counter-clockwise triangles.
inline std::shared_ptr<core::MeshData> CubeMesh(float size = 1.0f) {
  auto m = std::make_shared<core::MeshData>("cube");
  const float h = size / 2;
  for (int i = 0; i < 8; ++i) m->vertices.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
  m->SetTriangles(
      {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3}, 0);
  return m;
}

/// UV sphere around the origin, `rings` from pole to pole and `sides` around;
/// the poles repeat their point once per side, as such meshes do.
inline std::shared_ptr<core::MeshData> SphereMesh(float radius, int rings, int sides) {
  auto m = std::make_shared<core::MeshData>("sphere");
  for (int i = 0; i <= rings; ++i)
    for (int j = 0; j < sides; ++j) {
      const float phi = 3.14159265f * static_cast<float>(i) / static_cast<float>(rings);
      const float theta = 6.2831853f * static_cast<float>(j) / static_cast<float>(sides);
      m->vertices.push_back(
          {radius * std::sin(phi) * std::cos(theta), radius * std::cos(phi), radius * std::sin(phi) * std::sin(theta)});
    }
  std::vector<int32_t> tris;
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < sides; ++j) {
      const int a = i * sides + j, b = i * sides + (j + 1) % sides;
      tris.insert(tris.end(), {a, a + sides, b, b, a + sides, b + sides});
    }
  m->SetTriangles(tris, 0);
  return m;
}

/// Square in the plane y = height, facing up; `split` cuts it into 4 triangles instead of 2.
inline std::shared_ptr<core::MeshData> FloorMesh(float height, float half = 5.0f, bool split = false) {
  auto m = std::make_shared<core::MeshData>("floor");
  m->vertices = {{-half, height, -half}, {half, height, -half}, {half, height, half}, {-half, height, half}};
  if (!split) {
    m->SetTriangles({0, 3, 2, 0, 2, 1}, 0);
  } else {
    m->vertices.push_back({0, height, 0});
    m->SetTriangles({4, 0, 3, 4, 3, 2, 4, 2, 1, 4, 1, 0}, 0);
  }
  return m;
}

/// Static box collider whose top face lies at y = 0.
inline core::SceneObject& MakeFloor(const std::string& name = "Floor") {
  core::SceneObject& floor = core::CreateObject(name);
  floor.transform().SetPosition({0, -0.5f, 0});
  floor.AddComponent<core::BoxCollider>().SetSize({20, 1, 20});
  return floor;
}

/// A dynamic 1 kg unit cube at `position`.
inline core::SceneObject& MakeBox(const std::string& name, core::Vec3 position) {
  core::SceneObject& box = core::CreateObject(name);
  box.transform().SetPosition(position);
  box.AddComponent<core::BoxCollider>();
  box.AddComponent<core::Rigidbody>();
  return box;
}

}  // namespace physics_test
