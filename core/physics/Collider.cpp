/*
 * Links collider settings to the physics world and computes world boxes from those settings.
 * Enabling and disabling add and remove the collider, and setters report through ShapeChanged,
 * which passes the change on only while record_ is set. Awake may first fit the shape to the
 * object's mesh, unless a setter or a copy has ruled that out. bounds() gives the current matrix
 * to the shape's own WorldBounds, so it needs no physics step.
 */
#include "core/physics/Collider.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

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
  // Setting the same value again returns early and spares a rebuild.
  if (value == isTrigger_) return;
  isTrigger_ = value;
  ShapeChanged();
}

Rigidbody* Collider::attachedRigidbody() const {
  BodyRecord* b = Physics::Instance().World().FindBody(sceneObject());
  return b ? b->rigidbody : nullptr;
}

Bounds Collider::bounds() const {
  const Vec3 position = transform().Position();
  // A missing record does not block the computation; only a record without a shape does.
  if (!IsActiveAndEnabled() || (record_ && !record_->shape)) return Bounds(position, Vec3::Zero());
  return WorldBounds(transform().LocalToWorldMatrix());
}

void Collider::Awake() {
  if (!fitToMesh_) return;
  // Cleared before the mesh lookup, so fitting is tried at most once, even when no mesh is found.
  fitToMesh_ = false;
  if (std::shared_ptr<MeshData> mesh = Physics::MeshOf(sceneObject())) FitToMesh(mesh);
}

void Collider::OnEnable() { Physics::Instance().World().AddCollider(*this); }
void Collider::OnDisable() { Physics::Instance().World().RemoveCollider(*this); }

void Collider::ShapeChanged() {
  // Without a record the new setting is just stored.
  if (record_) Physics::Instance().World().ColliderChanged(*this);
}

namespace {

// Box around the vertices (the mesh's cached bounds may be stale).
bool VertexBox(const MeshData& mesh, Vec3& center, Vec3& size) {
  // On false the outputs stay unwritten, and the callers then keep their current settings.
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

// Box around local points mapped to world space.
template <typename Points>
Bounds BoxAround(const Mat4& m, const Points& points) {
  bool first = true;
  Bounds b;
  for (const Vec3& p : points) {
    const Vec3 w = m.MultiplyPoint3x4(p);
    // The first point seeds the box; growing a default box instead could pull in the origin.
    if (first)
      b = Bounds(w, Vec3::Zero());
    else
      b.Encapsulate(w);
    first = false;
  }
  return b;
}

// Lengths of the transformed unit axes, so a mirrored axis still gives a positive scale.
Vec3 ScaleOf(const Mat4& m) {
  return {m.MultiplyVector({1, 0, 0}).Magnitude(), m.MultiplyVector({0, 1, 0}).Magnitude(),
          m.MultiplyVector({0, 0, 1}).Magnitude()};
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

Bounds BoxCollider::WorldBounds(const Mat4& m) const {
  std::vector<Vec3> corners;
  const Vec3 h = size_ * 0.5f;
  // The bits of i pick the signs: i = 5 is binary 101, giving +x, -y, +z. A negative size only
  // swaps corners, so the box is the same.
  for (int i = 0; i < 8; ++i)
    corners.push_back(center_ + Vec3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z));
  return BoxAround(m, corners);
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

Bounds SphereCollider::WorldBounds(const Mat4& m) const {
  const Vec3 s = ScaleOf(m);
  // A sphere stays round under uneven scale by taking the largest axis: radius 0.5 under (1, 3, 2)
  // becomes 1.5.
  const float r = std::fabs(radius_) * std::max({s.x, s.y, s.z});
  return Bounds(m.MultiplyPoint3x4(center_), Vec3(2 * r, 2 * r, 2 * r));
}

void SphereCollider::FitToMesh(const std::shared_ptr<MeshData>& mesh) {
  Vec3 c, s;
  if (VertexBox(*mesh, c, s)) {
    center_ = c;
    // Half the longest side, so a mesh box of (2, 4, 1) gives radius 2, and corners of a cubic box
    // lie outside the sphere.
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
  // Checked before any change, so a throw leaves the collider as it was.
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

Bounds CapsuleCollider::WorldBounds(const Mat4& m) const {
  const Vec3 s = ScaleOf(m);
  const int a = direction_;
  // The modulo picks the two other axes: for direction 1 they are 2 and 0.
  const float r = std::fabs(radius_) * std::max(s[(a + 1) % 3], s[(a + 2) % 3]);
  // Distance from the centre to each cap's centre. At unit scale, height 2 and radius 0.5 give (2
  // - 1) / 2 = 0.5; height 0.5 would go negative and is clamped to 0, a sphere.
  const float half = std::max(0.0f, std::fabs(height_) * s[a] - 2 * r) / 2;
  Vec3 axis;
  axis[a] = 1;
  // Normalised because half already includes the scale along this axis.
  const Vec3 dir = m.MultiplyVector(axis).Normalized();
  const Vec3 c = m.MultiplyPoint3x4(center_);
  Bounds b = Bounds::FromMinMax(Vec3::Min(c - dir * half, c + dir * half), Vec3::Max(c - dir * half, c + dir * half));
  // Adding the radius on every axis turns the box of the segment between cap centres into the box
  // of the capsule.
  b.extents += Vec3(r, r, r);
  return b;
}

void CapsuleCollider::FitToMesh(const std::shared_ptr<MeshData>& mesh) {
  Vec3 c, s;
  if (!VertexBox(*mesh, c, s)) return;
  // Along the longest axis, as wide as the wider of the other two.
  direction_ = s.x >= s.y && s.x >= s.z ? 0 : (s.y >= s.z ? 1 : 2);
  // A box of (2, 6, 3) gives direction 1, height 6 and radius 1.5. Ties go to x first, then y.
  center_ = c;
  height_ = s[direction_];
  radius_ = std::max(s[(direction_ + 1) % 3], s[(direction_ + 2) % 3]) * 0.5f;
}

// ---- MeshCollider ----

void MeshCollider::SetSharedMesh(std::shared_ptr<MeshData> mesh) {
  // Even a null mesh set before Awake counts as a choice and prevents the automatic one.
  KeepSettings();
  sharedMesh_ = std::move(mesh);
  ShapeChanged();
}

void MeshCollider::SetConvex(bool value) {
  // Leaves fitting enabled, so a collider made convex before Awake can still pick up the object's
  // mesh.
  if (value == convex_) return;
  convex_ = value;
  ShapeChanged();
}

Bounds MeshCollider::WorldBounds(const Mat4& m) const {
  // With no vertices to enclose, the result is a zero box at the object's origin.
  if (!sharedMesh_ || sharedMesh_->vertices.empty()) return Bounds(m.MultiplyPoint3x4(Vec3::Zero()), Vec3::Zero());
  return BoxAround(m, sharedMesh_->vertices);
}

void MeshCollider::FitToMesh(const std::shared_ptr<MeshData>& mesh) {
  if (!sharedMesh_) sharedMesh_ = mesh;
}

}  // namespace core
