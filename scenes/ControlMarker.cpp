/*
 * Each frame moves the marker under the body that DrivesPlayer picks, or hides it when there is
 * none; RingMesh separately builds the flat shape.
 */
#include "scenes/ControlMarker.h"

#include <cmath>
#include <numbers>

#include "core/engine/SceneObject.h"
#include "core/render/MeshRenderer.h"

namespace scenes {

bool ControlMarker::DrivesPlayer(const RayTouchCode& touch) {
  // Drawing with no stroke begun (or about to be): the next press flips control.
  const bool betweenStrokes = (touch.mode == 0 && !touch.input) || touch.mode == 10;
  // With control true, mode 0 and no input, the next press makes control false, so this returns
  // false and the ring goes under the enemy.
  return betweenStrokes ? !touch.control : touch.control;
}

void ControlMarker::LateUpdate() {
  core::MeshRenderer* look = sceneObject().GetComponent<core::MeshRenderer>();
  const RayTouchCode* touch = rayTouchCode.TryGet();
  // A missing recorder or body gives null, which hides the ring instead of leaving it at an old
  // spot.
  const core::Transform* body = touch ? (DrivesPlayer(*touch) ? player.TryGet() : enemy.TryGet()) : nullptr;
  if (look) look->SetEnabled(body != nullptr);
  if (!body) return;
  const core::Vec3 at = body->Position();
  // Only x and z follow the body, so the ring stays on the floor while the bone rises and falls.
  transform().SetPosition({at.x, height, at.z});
}

core::MeshData ControlMarker::RingMesh(float inner, float outer, int segments) {
  core::MeshData mesh("ControlRing");
  for (int i = 0; i < segments; ++i) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(segments);
    const float c = std::cos(a), s = std::sin(a);
    mesh.vertices.push_back({inner * c, 0.0f, inner * s});
    mesh.vertices.push_back({outer * c, 0.0f, outer * s});
    mesh.normals.push_back(core::Vec3::Up());
    mesh.normals.push_back(core::Vec3::Up());
    mesh.uv.push_back({0.0f, 0.0f});
    mesh.uv.push_back({1.0f, 0.0f});
  }
  std::vector<int32_t> tris;
  for (int i = 0; i < segments; ++i) {
    // Vertices lie in inner, outer pairs, and the modulo closes the ring: with 40 segments, i = 39
    // gives a = 78, b = 79, c = 0, d = 1.
    const int32_t a = 2 * i, b = 2 * i + 1, c = 2 * ((i + 1) % segments), d = c + 1;
    // Counter-clockwise seen from above (+y), so it faces up.
    tris.insert(tris.end(), {a, c, b, b, c, d});
  }
  mesh.SetTriangles(std::move(tris), 0);
  mesh.RecalculateBounds();
  return mesh;
}

}  // namespace scenes
