#pragma once

// Internal to core/physics: what the files of PhysicsWorld share (constants,
// small helpers, the broadphase filter and the step's dispatcher).

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btConvexHullComputer.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/engine/Transform.h"
#include "core/log/Log.h"
#include "core/math/Mathf.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/CapsuleCollider.h"
#include "core/physics/Collider.h"
#include "core/physics/ConeTwistJoint.h"
#include "core/physics/HingeJoint.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/PhysicsWorld.h"
#include "core/physics/Rigidbody.h"
#include "core/physics/SphereCollider.h"

namespace core {

namespace physics_detail {

// btCollisionObject user index: what the user pointer points at.
constexpr int kStandaloneTag = 1;  // ColliderRecord
constexpr int kBodyTag = 2;        // BodyRecord

// Smallest half extent or radius a scaled shape keeps, so that a zero scale
// gives a tiny shape rather than a degenerate one.
constexpr float kMinExtent = 1e-4f;
// Convex hulls are shrunk by this much and given it back as margin: the shape
// matches the mesh (edges rounded by the margin) and contact stays robust.
constexpr btScalar kHullMargin = 0.01f;
// Sleep once both speeds stay below these for two seconds (Bullet's time).
constexpr btScalar kSleepLinear = 0.05f;
constexpr btScalar kSleepAngular = 0.05f;

inline btVector3 Abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
inline float MaxAbs(Vec3 v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }
inline float Clamped(float v) { return std::max(v, kMinExtent); }

inline bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline bool Finite(Quat q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Non-finite values would poison Bullet's trees and solver: they are refused.
inline bool Refuse(const Rigidbody& rb, Vec3 v, const char* what) {
  if (Finite(v)) return false;
  Log::Warning(fmt::format("Rigidbody on \"{}\": ignored a non-finite {}", rb.sceneObject().Name(), what));
  return true;
}

// Object pose without scale.
inline btTransform PoseOf(const Transform& t) { return ToBt(t.Position(), t.Rotation()); }

inline int DepthOf(const Transform& t) {
  int d = 0;
  for (const Transform* p = t.Parent(); p; p = p->Parent()) ++d;
  return d;
}

inline bool SameTransform(const btTransform& a, const btTransform& b, btScalar eps) {
  if ((a.getOrigin() - b.getOrigin()).length2() > eps * eps) return false;
  const btQuaternion qa = a.getRotation(), qb = b.getRotation();
  return std::fabs(std::fabs(qa.dot(qb)) - 1) <= eps;
}

// The component an event goes to must still run hooks.
inline bool Receives(const Component& c) {
  return c.Alive() && c.IsActiveAndEnabled() && !c.sceneObject().DestroyRequested();
}

template <typename F>
inline void SendToObject(SceneObject& object, const char* hook, F&& call) {
  if (!object.Alive() || object.DestroyRequested()) return;
  std::vector<std::pair<Component*, std::shared_ptr<LifeToken>>> targets;
  for (const auto& c : object.Components()) targets.emplace_back(c.get(), c->Token());
  // A plain variable, not a structured binding: lambdas capture those only from clang 16 on (the browser build).
  for (auto& target : targets) {
    Component* c = target.first;
    if (target.second->alive && Receives(*c)) Engine::SafeCall(*c, hook, [&] { call(*c); });
  }
}
}  // namespace physics_detail

// Pairs are made only where an event or a response can come of them.
struct OverlapFilter final : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
        !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
      return false;
    const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    const BodyRecord* b0 = PhysicsWorld::OwnerBody(o0);
    const BodyRecord* b1 = PhysicsWorld::OwnerBody(o1);
    // Static with static, or parts of one body. Jointed bodies keep their pair
    // (the joint may go away); the step and the contact test skip it.
    return b0 != b1;
  }
};

// Triggers and pairs without a dynamic body get no contact response, so the
// step skips them; their overlap is tested after the step. During that test
// every pair asked about is wanted (Bullet's own rule drops sleeping pairs,
// and some algorithms only make their manifold when asked).
struct StepDispatcher final : btCollisionDispatcher {
  using btCollisionDispatcher::btCollisionDispatcher;
  bool testing = false;
  bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
    if (testing) return true;
    if (!a->hasContactResponse() || !b->hasContactResponse()) return false;
    if (a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject()) return false;
    return btCollisionDispatcher::needsCollision(a, b);
  }
};

}  // namespace core
