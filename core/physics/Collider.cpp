#include "core/physics/Collider.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/engine/SceneObject.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/CapsuleCollider.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Physics.h"
#include "core/physics/PhysicsWorld.h"
#include "core/physics/SphereCollider.h"

namespace core {

// ---- Collider ----

Collider::~Collider() {
  if (record_) Physics::Instance().World().ForgetCollider(*this);
}

void Collider::SetIsTrigger(bool value) {
  if (value == isTrigger_) return;
  isTrigger_ = value;
  ShapeChanged();
}

Rigidbody* Collider::attachedRigidbody() const {
  BodyRecord* b = Physics::Instance().World().FindBody(sceneObject());
  return b ? b->rigidbody : nullptr;
}

Bounds Collider::bounds() const { return Physics::Instance().World().ColliderBounds(*this); }

void Collider::Awake() {
  if (!fitToMesh_) return;
  fitToMesh_ = false;
  if (std::shared_ptr<MeshData> mesh = Physics::MeshOf(sceneObject())) FitToMesh(mesh);
}

void Collider::OnEnable() { Physics::Instance().World().AddCollider(*this); }
void Collider::OnDisable() { Physics::Instance().World().RemoveCollider(*this); }

void Collider::ShapeChanged() {
  if (record_) Physics::Instance().World().ColliderChanged(*this);
}

namespace {

// Box around the vertices (the mesh's cached bounds may be stale).
bool VertexBox(const MeshData& mesh, Vec3& center, Vec3& size) {
  if (mesh.vertices.empty()) return false;
  Vec3 lo = mesh.vertices.front(), hi = lo;
  for (const Vec3& v : mesh.vertices) {
    lo = Vec3::Min(lo, v);
    hi = Vec3::Max(hi, v);
  }
  center = (lo + hi) * 0.5f;
  size = hi - lo;
  return true;
}

}  // namespace

// ---- BoxCollider ----

void BoxCollider::SetSize(Vec3 size) {
  KeepSettings();
  size_ = size;
  ShapeChanged();
}

void BoxCollider::SetCenter(Vec3 center) {
  KeepSettings();
  center_ = center;
  ShapeChanged();
}

void BoxCollider::FitToMesh(const std::shared_ptr<MeshData>& mesh) {
  Vec3 c, s;
  if (VertexBox(*mesh, c, s)) {
    center_ = c;
    size_ = s;
  }
}

// ---- SphereCollider ----

void SphereCollider::SetRadius(float radius) {
  KeepSettings();
  radius_ = radius;
  ShapeChanged();
}

void SphereCollider::SetCenter(Vec3 center) {
  KeepSettings();
  center_ = center;
  ShapeChanged();
}

void SphereCollider::FitToMesh(const std::shared_ptr<MeshData>& mesh) {
  Vec3 c, s;
  if (VertexBox(*mesh, c, s)) {
    center_ = c;
    radius_ = std::max({s.x, s.y, s.z}) * 0.5f;
  }
}

// ---- CapsuleCollider ----

void CapsuleCollider::SetRadius(float radius) {
  KeepSettings();
  radius_ = radius;
  ShapeChanged();
}

void CapsuleCollider::SetHeight(float height) {
  KeepSettings();
  height_ = height;
  ShapeChanged();
}

void CapsuleCollider::SetDirection(int axis) {
  if (axis < 0 || axis > 2) throw std::invalid_argument("CapsuleCollider: direction must be 0 (x), 1 (y) or 2 (z)");
  KeepSettings();
  direction_ = axis;
  ShapeChanged();
}

void CapsuleCollider::SetCenter(Vec3 center) {
  KeepSettings();
  center_ = center;
  ShapeChanged();
}

void CapsuleCollider::FitToMesh(const std::shared_ptr<MeshData>& mesh) {
  Vec3 c, s;
  if (!VertexBox(*mesh, c, s)) return;
  // Along the longest axis, as wide as the wider of the other two.
  direction_ = s.x >= s.y && s.x >= s.z ? 0 : (s.y >= s.z ? 1 : 2);
  center_ = c;
  height_ = s[direction_];
  radius_ = std::max(s[(direction_ + 1) % 3], s[(direction_ + 2) % 3]) * 0.5f;
}

// ---- MeshCollider ----

void MeshCollider::SetSharedMesh(std::shared_ptr<MeshData> mesh) {
  KeepSettings();
  sharedMesh_ = std::move(mesh);
  ShapeChanged();
}

void MeshCollider::SetConvex(bool value) {
  if (value == convex_) return;
  convex_ = value;
  ShapeChanged();
}

void MeshCollider::FitToMesh(const std::shared_ptr<MeshData>& mesh) {
  if (!sharedMesh_) sharedMesh_ = mesh;
}

}  // namespace core
