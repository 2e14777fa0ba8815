// PhysicsWorld: ray casts.

#include "core/physics/PhysicsWorldDetail.h"

namespace core {

using namespace physics_detail;

// ---- ray casts ----

namespace {

struct NearestRay final : btCollisionWorld::RayResultCallback {
  const PhysicsWorld& world;
  int layerMask;
  ColliderRecord* record = nullptr;
  btVector3 normal;

  NearestRay(const PhysicsWorld& w, int mask) : world(w), layerMask(mask) {}

  bool needsCollision(btBroadphaseProxy*) const override { return true; }

  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    const int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    const btCollisionObject* o = r.m_collisionObject;
    // A compound child's index is its place in the body; a mesh reports triangles.
    ColliderRecord* rec = world.Resolve(o, nullptr, o->getUserIndex() == kBodyTag ? index : -1);
    if (!rec) return m_closestHitFraction;
    const int layer = rec->collider->sceneObject().Layer();
    if (!((layerMask >> layer) & 1)) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = o;
    record = rec;
    normal = normalInWorldSpace ? r.m_hitNormalLocal : o->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    return r.m_hitFraction;
  }
};

}  // namespace

bool PhysicsWorld::Raycast(const Ray& ray, RaycastHit* hit, float maxDistance, int layerMask) {
  const Vec3 dir = ray.direction.Normalized();
  if (dir == Vec3::Zero() || !(maxDistance > 0)) return false;
  SyncTransforms();
  btVector3 lo, hi;
  broadphase_->getBroadphaseAabb(lo, hi);
  if (world_->getNumCollisionObjects() == 0) return false;
  // A finite ray keeps the hit fraction precise: no hit lies beyond the world's box.
  const btVector3 from = ToBt(ray.origin);
  btScalar reach = 0;
  for (int i = 0; i < 8; ++i) {
    const btVector3 corner(i & 1 ? hi.x() : lo.x(), i & 2 ? hi.y() : lo.y(), i & 4 ? hi.z() : lo.z());
    reach = std::max(reach, (corner - from).length());
  }
  const float length = std::min(maxDistance, static_cast<float>(reach) + 1.0f);
  const btVector3 to = from + ToBt(dir) * length;
  // The GJK cast is the precise one for curved shapes but misses boxes
  // thinner than about 0.02 (a touch surface); the sub-simplex cast finds
  // those. A hit only the second finds, nearer by more than its own error,
  // is one the first missed.
  auto cast = [&](int flags) {
    NearestRay cb(*this, layerMask);
    cb.m_flags = flags | (hitBackfaces_ ? 0 : static_cast<int>(btTriangleRaycastCallback::kF_FilterBackfaces));
    world_->rayTest(from, to, cb);
    return cb;
  };
  const NearestRay precise = cast(btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest);
  const NearestRay robust = cast(btTriangleRaycastCallback::kF_UseSubSimplexConvexCastRaytest);
  constexpr btScalar kSubSimplexError = 0.01f;  // world units
  const bool missed =
      robust.record && robust.record != precise.record &&
      (!precise.record || (precise.m_closestHitFraction - robust.m_closestHitFraction) * length > kSubSimplexError);
  const NearestRay& cb = missed ? robust : precise;
  if (!cb.record) return false;
  if (hit) {
    const float fraction = static_cast<float>(cb.m_closestHitFraction);
    hit->distance = fraction * length;
    hit->point = ray.origin + dir * hit->distance;
    btVector3 n = cb.normal;
    if (n.dot(ToBt(dir)) > 0) n = -n;
    hit->normal = n.fuzzyZero() ? -dir : FromBt(n.normalized());
    hit->collider = Ref<Collider>(cb.record->collider);
  }
  return true;
}

}  // namespace core
