#include "core/physics/PhysicsWorld.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btConvexHullComputer.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <cstring>
#include <unordered_set>
#include <stdexcept>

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
#include "core/physics/Rigidbody.h"
#include "core/physics/SphereCollider.h"

namespace core {

namespace {

// Bullet's exact hull costs milliseconds for thousands of points (a cut body
// half has about two thousand). Above kMaxHullInput points, keep only those
// extreme along kMaxHullInput directions spread over the sphere: the hull of
// those is the mesh's hull to within the gaps between the directions.
constexpr size_t kMaxHullInput = 256;

void ReduceHullInput(std::vector<float>& xyz) {
  const size_t n = xyz.size() / 3;
  if (n <= kMaxHullInput) return;
  std::vector<char> keep(n, 0);
  const float golden = 2.39996323f;  // radians between successive directions
  for (size_t d = 0; d < kMaxHullInput; ++d) {
    const float z = 1.0f - 2.0f * (static_cast<float>(d) + 0.5f) / static_cast<float>(kMaxHullInput);
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const float a = golden * static_cast<float>(d);
    const float dx = r * std::cos(a), dy = r * std::sin(a), dz = z;
    size_t best = 0;
    float bestDot = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < n; ++i) {
      const float dot = xyz[3 * i] * dx + xyz[3 * i + 1] * dy + xyz[3 * i + 2] * dz;
      if (dot > bestDot) {
        bestDot = dot;
        best = i;
      }
    }
    keep[best] = 1;
  }
  std::vector<float> reduced;
  reduced.reserve(kMaxHullInput * 3);
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) reduced.insert(reduced.end(), {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]});
  xyz = std::move(reduced);
}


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

btVector3 Abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
float MaxAbs(Vec3 v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }
float Clamped(float v) { return std::max(v, kMinExtent); }

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(Quat q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }

// Non-finite values would poison Bullet's trees and solver: they are refused.
bool Refuse(const Rigidbody& rb, Vec3 v, const char* what) {
  if (Finite(v)) return false;
  Log::Warning(fmt::format("Rigidbody on \"{}\": ignored a non-finite {}", rb.sceneObject().Name(), what));
  return true;
}

// Object pose without scale.
btTransform PoseOf(const Transform& t) { return ToBt(t.Position(), t.Rotation()); }

int DepthOf(const Transform& t) {
  int d = 0;
  for (const Transform* p = t.Parent(); p; p = p->Parent()) ++d;
  return d;
}

bool SameTransform(const btTransform& a, const btTransform& b, btScalar eps) {
  if ((a.getOrigin() - b.getOrigin()).length2() > eps * eps) return false;
  const btQuaternion qa = a.getRotation(), qb = b.getRotation();
  return std::fabs(std::fabs(qa.dot(qb)) - 1) <= eps;
}

// The component an event goes to must still run hooks.
bool Receives(const Component& c) { return c.Alive() && c.IsActiveAndEnabled() && !c.sceneObject().DestroyRequested(); }

template <typename F>
void SendToObject(SceneObject& object, const char* hook, F&& call) {
  if (!object.Alive() || object.DestroyRequested()) return;
  std::vector<std::pair<Component*, std::shared_ptr<LifeToken>>> targets;
  for (const auto& c : object.Components()) targets.emplace_back(c.get(), c->Token());
  for (auto& [c, token] : targets)
    if (token->alive && Receives(*c)) Engine::SafeCall(*c, hook, [&] { call(*c); });
}

}  // namespace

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

PhysicsWorld::PhysicsWorld() {
  for (unsigned& m : layerMasks_) m = ~0u;
  CreateWorld();
}

PhysicsWorld::~PhysicsWorld() {
  // Components still holding records must not reach them afterwards.
  for (auto& r : colliders_) r->collider->record_ = nullptr;
  for (auto& b : bodies_) b->rigidbody->record_ = nullptr;
  for (auto& j : joints_) j->joint->record_ = nullptr;
  DestroyWorld();
}

void PhysicsWorld::CreateWorld() {
  config_ = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher_ = std::make_unique<StepDispatcher>(config_.get());
  stepDispatcher_ = static_cast<StepDispatcher*>(dispatcher_.get());
  broadphase_ = std::make_unique<btDbvtBroadphase>();
  solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
  world_ =
      std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(), config_.get());
  filter_ = std::make_unique<OverlapFilter>();
  world_->getPairCache()->setOverlapFilterCallback(filter_.get());
  // Static objects are updated when they move; the step only updates active ones.
  world_->setForceUpdateAllAabbs(false);
  world_->setGravity(ToBt(gravity_));
}

void PhysicsWorld::DestroyWorld() {
  for (auto& j : joints_) DestroyConstraint(*j);
  for (auto& b : bodies_) RemoveBodyFromWorld(*b);
  for (auto& r : colliders_) RemoveStandalone(*r);
  world_.reset();
  filter_.reset();
  solver_.reset();
  broadphase_.reset();
  dispatcher_.reset();
  config_.reset();
}

void PhysicsWorld::Reset() {
  for (auto& r : colliders_) r->collider->record_ = nullptr;
  for (auto& b : bodies_) b->rigidbody->record_ = nullptr;
  for (auto& j : joints_) j->joint->record_ = nullptr;
  DestroyWorld();
  joints_.clear();
  colliders_.clear();
  bodies_.clear();
  bodyByObject_.clear();
  pairs_.clear();
  gravity_ = {0.0f, -9.81f, 0.0f};
  hitBackfaces_ = false;
  for (unsigned& m : layerMasks_) m = ~0u;
  CreateWorld();
}

// ---- settings ----

void PhysicsWorld::SetGravity(Vec3 gravity) {
  gravity_ = gravity;
  world_->setGravity(ToBt(gravity));
  // Bullet updates awake bodies only; a new gravity should act on all of them.
  for (auto& b : bodies_) {
    if (!b->rigidbody->useGravity() || b->rigidbody->isKinematic()) continue;
    b->body->setGravity(ToBt(gravity));
    if (b->inWorld) b->body->activate(true);
  }
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (a < 0 || a > 31 || b < 0 || b > 31) throw std::out_of_range("IgnoreLayerCollision: layers are 0 to 31");
  if (ignore) {
    layerMasks_[a] &= ~(1u << b);
    layerMasks_[b] &= ~(1u << a);
  } else {
    layerMasks_[a] |= 1u << b;
    layerMasks_[b] |= 1u << a;
  }
  // New masks reach the broadphase when objects are added again.
  for (auto& r : colliders_)
    if (r->inWorld) {
      RemoveStandalone(*r);
      AddStandalone(*r);
    }
  for (auto& body : bodies_)
    if (body->inWorld) {
      RemoveBodyFromWorld(*body);
      AddBodyToWorld(*body);
    }
}

// ---- lookups ----

BodyRecord* PhysicsWorld::OwnerBody(const btCollisionObject* o) {
  if (o->getUserIndex() == kBodyTag) return static_cast<BodyRecord*>(o->getUserPointer());
  if (o->getUserIndex() == kStandaloneTag) return static_cast<ColliderRecord*>(o->getUserPointer())->body;
  return nullptr;
}

ColliderRecord* PhysicsWorld::Resolve(const btCollisionObject* o, const btCollisionObjectWrapper* wrap,
                                      int index) const {
  if (o->getUserIndex() == kStandaloneTag) return static_cast<ColliderRecord*>(o->getUserPointer());
  if (o->getUserIndex() != kBodyTag) return nullptr;
  const auto* body = static_cast<const BodyRecord*>(o->getUserPointer());
  // Compound children carry their record; the wrapper chain leads to the child.
  for (const btCollisionObjectWrapper* w = wrap; w; w = w->m_parent)
    if (void* p = w->getCollisionShape()->getUserPointer()) return static_cast<ColliderRecord*>(p);
  if (index >= 0 && index < static_cast<int>(body->children.size())) return body->children[index];
  return nullptr;
}

BodyRecord* PhysicsWorld::FindBody(const SceneObject& object) const {
  if (bodyByObject_.empty()) return nullptr;
  for (const Transform* t = &object.transform(); t; t = t->Parent()) {
    auto it = bodyByObject_.find(&t->sceneObject());
    if (it != bodyByObject_.end()) return it->second;
  }
  return nullptr;
}

ColliderRecord* PhysicsWorld::RecordOf(const Collider& c) const { return c.record_; }

int PhysicsWorld::JointCount() const {
  int n = 0;
  for (auto& j : joints_) n += j->constraint ? 1 : 0;
  return n;
}

// ---- shapes ----

namespace {

// Same vertex count and the same triangles, submesh after submesh, as the tree holds.
bool SameTriangles(const TriangleMeshData& t, const MeshData& mesh) {
  if (t.vertices.size() != mesh.vertices.size() * 3) return false;
  size_t at = 0;
  for (int i = 0; i < mesh.SubMeshCount(); ++i) {
    const std::vector<int32_t>& tris = mesh.GetTriangles(i);
    if (at + tris.size() > t.indices.size() || !std::equal(tris.begin(), tris.end(), t.indices.begin() + at))
      return false;
    at += tris.size();
  }
  return at == t.indices.size();
}

std::pair<btVector3, btVector3> CopyVertices(TriangleMeshData& t, const MeshData& mesh) {
  btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vec3& v = mesh.vertices[i];
    t.vertices[3 * i] = v.x;
    t.vertices[3 * i + 1] = v.y;
    t.vertices[3 * i + 2] = v.z;
    lo.setMin(ToBt(v));
    hi.setMax(ToBt(v));
  }
  return {lo, hi};
}

void RefitVertices(TriangleMeshData& t, const MeshData& mesh) {
  const auto [lo, hi] = CopyVertices(t, mesh);
  t.bvh->Refit(lo, hi);
}

}  // namespace

// A new mesh with the triangles of the current one, on a collider that stays
// where it is: refit the tree and keep the collision object, so that bodies
// resting on it keep their contacts (re-adding would drop them every bake).
bool PhysicsWorld::RefitInPlace(ColliderRecord& r) {
  auto* mc = dynamic_cast<MeshCollider*>(r.collider);
  if (!mc || mc->convex() || !mc->sharedMesh() || !r.inWorld || !r.triangles || !r.shape) return false;
  const SceneObject& o = mc->sceneObject();
  if (r.trigger != mc->isTrigger() || !(mc->transform().LossyScale() == r.scale) || FindBody(o) != r.body ||
      o.Layer() != r.layer)
    return false;
  const MeshData& mesh = *mc->sharedMesh();
  if (!SameTriangles(*r.triangles, mesh)) return false;
  try {
    mesh.Validate();
  } catch (const std::exception&) {
    return false;  // the full rebuild says what is wrong
  }
  RefitVertices(*r.triangles, mesh);
  world_->updateSingleAabb(r.object.get());
  WakeTouching(*r.object);
  return true;
}

void PhysicsWorld::BuildShape(ColliderRecord& r) {
  r.shape.reset();
  r.offset = btVector3(0, 0, 0);
  Collider& c = *r.collider;
  const Vec3 s = c.transform().LossyScale();
  r.scale = s;
  r.trigger = c.isTrigger();
  r.staticOnly = false;
  std::unique_ptr<btCollisionShape> shape;

  if (auto* box = dynamic_cast<BoxCollider*>(&c)) {
    const Vec3 h = Vec3::Scale(box->size(), s) * 0.5f;
    shape = std::make_unique<btBoxShape>(
        btVector3(Clamped(std::fabs(h.x)), Clamped(std::fabs(h.y)), Clamped(std::fabs(h.z))));
    r.offset = ToBt(Vec3::Scale(box->center(), s));
  } else if (auto* sphere = dynamic_cast<SphereCollider*>(&c)) {
    shape = std::make_unique<btSphereShape>(Clamped(std::fabs(sphere->radius()) * MaxAbs(s)));
    r.offset = ToBt(Vec3::Scale(sphere->center(), s));
  } else if (auto* capsule = dynamic_cast<CapsuleCollider*>(&c)) {
    const int axis = capsule->direction();
    const btVector3 as = Abs(s);
    const float across = static_cast<float>(std::max(as[(axis + 1) % 3], as[(axis + 2) % 3]));
    const float radius = Clamped(std::fabs(capsule->radius()) * across);
    const float length = std::fabs(capsule->height()) * static_cast<float>(as[axis]);
    const float cylinder = std::max(0.0f, length - 2.0f * radius);
    if (axis == 0)
      shape = std::make_unique<btCapsuleShapeX>(radius, cylinder);
    else if (axis == 2)
      shape = std::make_unique<btCapsuleShapeZ>(radius, cylinder);
    else
      shape = std::make_unique<btCapsuleShape>(radius, cylinder);
    r.offset = ToBt(Vec3::Scale(capsule->center(), s));
  } else if (auto* meshCollider = dynamic_cast<MeshCollider*>(&c)) {
    const std::shared_ptr<MeshData>& mesh = meshCollider->sharedMesh();
    r.staticOnly = !meshCollider->convex();
    if (!mesh) {
      r.triangles.reset();
    } else {
      std::vector<int32_t> indices;
      try {
        mesh->Validate();
        indices = mesh->AllTriangles();
        if (indices.empty()) throw std::invalid_argument("it has no triangles");
      } catch (const std::exception& e) {
        Log::Warning(fmt::format("MeshCollider on \"{}\": mesh \"{}\" is not usable ({}); the collider has no shape",
                                 c.sceneObject().Name(), mesh->name, e.what()));
        r.triangles.reset();
        indices.clear();
      }
      if (!indices.empty() && meshCollider->convex()) {
        r.triangles.reset();
        // Meshes with unshared vertices (cut pieces) repeat each corner several
        // times; the hull needs each point once, and its cost grows with them.
        std::vector<float> points;
        points.reserve(mesh->vertices.size() * 3);
        struct PointHash {
          size_t operator()(const std::array<uint32_t, 3>& b) const {
            return (size_t{b[0]} * 0x9E3779B97F4A7C15ull) ^ (size_t{b[1]} << 21) ^ (size_t{b[2]} * 0xC2B2AE3D27D4EB4Full);
          }
        };
        std::unordered_set<std::array<uint32_t, 3>, PointHash> seen;
        seen.reserve(mesh->vertices.size());
        for (const Vec3& v : mesh->vertices) {
          const Vec3 p = Vec3::Scale(v, s);
          std::array<uint32_t, 3> bits;
          std::memcpy(bits.data(), &p, sizeof bits);
          if (!seen.insert(bits).second) continue;
          points.insert(points.end(), {p.x, p.y, p.z});
        }
        ReduceHullInput(points);
        btConvexHullComputer hull;
        const int count = static_cast<int>(points.size() / 3);
        btScalar margin = hull.compute(points.data(), 3 * sizeof(float), count, kHullMargin, 0.25f);
        if (margin <= 0 || hull.vertices.size() == 0) {
          // Flat or tiny: keep the hull as it is with a thin margin.
          hull.compute(points.data(), 3 * sizeof(float), count, 0, 0);
          margin = kMinExtent;
        }
        if (hull.vertices.size() > 0) {
          auto convex =
              std::make_unique<btConvexHullShape>(&hull.vertices[0].getX(), hull.vertices.size(), sizeof(btVector3));
          convex->setMargin(margin);
          convex->recalcLocalAabb();
          shape = std::move(convex);
        }
      } else if (!indices.empty()) {
        auto& t = r.triangles;
        if (t && SameTriangles(*t, *mesh)) {
          RefitVertices(*t, *mesh);
        } else {
          t = std::make_unique<TriangleMeshData>();
          t->indices.assign(indices.begin(), indices.end());
          t->vertices.resize(mesh->vertices.size() * 3);
          const auto [lo, hi] = CopyVertices(*t, *mesh);
          t->arrays = std::make_unique<btTriangleIndexVertexArray>(
              static_cast<int>(t->indices.size() / 3), t->indices.data(), 3 * static_cast<int>(sizeof(int)),
              static_cast<int>(mesh->vertices.size()), t->vertices.data(), 3 * static_cast<int>(sizeof(float)));
          t->bvh = std::make_unique<RefitTriangleMeshShape>(t->arrays.get(), lo, hi);
        }
        shape = std::make_unique<btScaledBvhTriangleMeshShape>(t->bvh.get(), ToBt(s));
      }
    }
  }
  if (shape) shape->setUserPointer(&r);
  r.shape = std::move(shape);
}

// ---- standalone colliders ----

void PhysicsWorld::AddStandalone(ColliderRecord& r) {
  if (r.inWorld || !r.shape) return;
  if (!r.object) {
    r.object = std::make_unique<btCollisionObject>();
    r.object->setUserIndex(kStandaloneTag);
    r.object->setUserPointer(&r);
  }
  Transform& t = r.collider->transform();
  r.position = t.Position();
  r.rotation = t.Rotation();
  r.layer = r.collider->sceneObject().Layer();
  r.object->setCollisionShape(r.shape.get());
  r.object->setWorldTransform(ToBt(r.position, r.rotation) * btTransform(btQuaternion::getIdentity(), r.offset));
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (r.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  r.object->setCollisionFlags(flags);
  world_->addCollisionObject(r.object.get(), GroupOf(r.layer), MaskOf(r.layer));
  // Like Bullet's own static bodies: a static object never keeps a sleeping body awake.
  r.object->forceActivationState(ISLAND_SLEEPING);
  r.inWorld = true;
  WakeTouching(*r.object);
}

void PhysicsWorld::RemoveStandalone(ColliderRecord& r) {
  if (!r.inWorld) return;
  WakeTouching(*r.object);
  world_->removeCollisionObject(r.object.get());
  r.inWorld = false;
}

void PhysicsWorld::WakeTouching(btCollisionObject& object) {
  btBroadphaseProxy* proxy = object.getBroadphaseHandle();
  if (!proxy || !world_) return;
  btBroadphasePairArray& pairs = world_->getPairCache()->getOverlappingPairArray();
  for (int i = 0; i < pairs.size(); ++i) {
    btBroadphaseProxy* other = pairs[i].m_pProxy0 == proxy   ? pairs[i].m_pProxy1
                               : pairs[i].m_pProxy1 == proxy ? pairs[i].m_pProxy0
                                                             : nullptr;
    if (!other) continue;
    auto* o = static_cast<btCollisionObject*>(other->m_clientObject);
    if (btRigidBody::upcast(o) && !o->isStaticOrKinematicObject()) o->activate(true);
  }
}

void PhysicsWorld::WarnStaticOnly(ColliderRecord& r) {
  if (!r.staticOnly || !r.shape || !r.body || r.body->rigidbody->isKinematic() || r.warnedDynamic) return;
  r.warnedDynamic = true;
  Log::Warning(
      fmt::format("MeshCollider on \"{}\": a non-convex mesh does not move with a dynamic Rigidbody; set it convex",
                  r.collider->sceneObject().Name()));
}

// ---- colliders ----

void PhysicsWorld::AddCollider(Collider& c) {
  if (c.record_) return;
  auto rec = std::make_unique<ColliderRecord>();
  ColliderRecord& r = *rec;
  r.collider = &c;
  c.record_ = &r;
  colliders_.push_back(std::move(rec));
  r.body = FindBody(c.sceneObject());
  r.layer = c.sceneObject().Layer();
  BuildShape(r);
  WarnStaticOnly(r);
  if (r.InCompound())
    RebuildBody(*r.body);
  else
    AddStandalone(r);
}

void PhysicsWorld::RemoveCollider(Collider& c) {
  ColliderRecord* r = c.record_;
  if (!r) return;
  std::vector<Event> exits = TakePairsOf(c);
  BodyRecord* body = r->InCompound() ? r->body : nullptr;
  if (body) EmptyCompound(*body);
  RemoveStandalone(*r);
  c.record_ = nullptr;
  std::erase_if(colliders_, [&](const std::unique_ptr<ColliderRecord>& p) { return p.get() == r; });
  if (body) RebuildBody(*body);
  Dispatch(exits);
}

void PhysicsWorld::ForgetCollider(Collider& c) {
  ColliderRecord* r = c.record_;
  if (!r) return;
  TakePairsOf(c);
  if (r->InCompound()) {
    EmptyCompound(*r->body);
    r->body->needsRebuild = true;
  }
  RemoveStandalone(*r);
  c.record_ = nullptr;
  std::erase_if(colliders_, [&](const std::unique_ptr<ColliderRecord>& p) { return p.get() == r; });
}

void PhysicsWorld::ForgetBody(Rigidbody& rb) {
  BodyRecord* b = rb.record_;
  if (!b) return;
  for (auto& j : joints_)
    if (j->a == b || j->b == b) DestroyConstraint(*j);
  EmptyCompound(*b);
  for (auto& r : colliders_)
    if (r->body == b) {
      r->body = nullptr;
      r->needsRefresh = true;
    }
  bodyByObject_.erase(&rb.sceneObject());
  rb.record_ = nullptr;
  std::erase_if(bodies_, [&](const std::unique_ptr<BodyRecord>& p) { return p.get() == b; });
}

void PhysicsWorld::ForgetJoint(Joint& j) { RemoveJoint(j); }

void PhysicsWorld::ColliderChanged(Collider& c) {
  if (ColliderRecord* r = c.record_)
    if (!RefitInPlace(*r)) RefreshCollider(*r);
}

// Rebuilds a collider's shape and puts it back where it belongs now.
void PhysicsWorld::RefreshCollider(ColliderRecord& r) {
  BodyRecord* oldBody = r.InCompound() ? r.body : nullptr;
  if (oldBody) EmptyCompound(*oldBody);
  RemoveStandalone(r);
  r.body = FindBody(r.collider->sceneObject());
  r.layer = r.collider->sceneObject().Layer();
  BuildShape(r);
  WarnStaticOnly(r);
  if (r.InCompound())
    RebuildBody(*r.body);
  else
    AddStandalone(r);
  if (oldBody && oldBody != (r.InCompound() ? r.body : nullptr)) RebuildBody(*oldBody);
}

// Moves every collider whose nearest body changed (bodies added or removed,
// objects re-parented) to its new place.
void PhysicsWorld::Reattach() {
  std::vector<BodyRecord*> touched;
  auto touch = [&](BodyRecord* b) {
    if (b && std::find(touched.begin(), touched.end(), b) == touched.end()) touched.push_back(b);
  };
  for (auto& p : colliders_) {
    ColliderRecord& r = *p;
    BodyRecord* now = FindBody(r.collider->sceneObject());
    if (now == r.body) continue;
    if (r.InCompound()) {
      touch(r.body);
      EmptyCompound(*r.body);
    }
    RemoveStandalone(r);
    r.body = now;
    r.warnedDynamic = false;
    WarnStaticOnly(r);
    if (r.InCompound())
      touch(now);
    else
      AddStandalone(r);
  }
  // Bodies that lost or gained children; a body being removed is out of the map.
  for (BodyRecord* b : touched)
    if (bodyByObject_.count(&b->rigidbody->sceneObject()) && bodyByObject_[&b->rigidbody->sceneObject()] == b)
      RebuildBody(*b);
}

// ---- bodies ----

btTransform PhysicsWorld::ChildLocal(const BodyRecord&, const ColliderRecord& r, Vec3 bodyPos, Quat bodyRot) const {
  const btTransform offset(btQuaternion::getIdentity(), r.offset);
  const Transform& t = r.collider->transform();
  if (&t.sceneObject() == &r.body->rigidbody->sceneObject()) return offset;  // exact for the common case
  return ToBt(bodyPos, bodyRot).inverse() * PoseOf(t) * offset;
}

void PhysicsWorld::EmptyCompound(BodyRecord& b) {
  RemoveBodyFromWorld(b);
  auto empty = std::make_unique<btCompoundShape>(false);
  b.body->setCollisionShape(empty.get());
  b.compound = std::move(empty);
  b.children.clear();
  b.childLocal.clear();
}

void PhysicsWorld::RebuildBody(BodyRecord& b) {
  RemoveBodyFromWorld(b);
  Rigidbody& rb = *b.rigidbody;
  Transform& t = rb.transform();
  const bool finite = Finite(t.Position()) && Finite(t.Rotation());
  const Vec3 pos = finite ? t.Position() : b.position;
  const Quat rot = finite ? t.Rotation() : b.rotation;
  const btTransform objectPose = ToBt(pos, rot);
  const btVector3 oldCom = (objectPose * b.principal).getOrigin();
  const btVector3 oldAngular = b.body->getAngularVelocity();

  b.children.clear();
  b.childLocal.clear();
  for (auto& p : colliders_)
    if (p->body == &b && p->InCompound() && p->shape) {
      b.children.push_back(p.get());
      b.childLocal.push_back(ChildLocal(b, *p, pos, rot));
    }

  auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(b.children.size()));
  const float mass = rb.mass();
  if (b.children.empty()) {
    b.principal.setIdentity();
    b.inertia = btVector3(1, 1, 1) * (0.1f * mass);  // solid sphere of diameter 1
  } else {
    // Mass shared by volume (bounding box of each child) for the centre of mass and inertia.
    std::vector<btScalar> masses;
    btScalar total = 0;
    for (size_t i = 0; i < b.children.size(); ++i) {
      btVector3 lo, hi;
      b.children[i]->shape->getAabb(btTransform::getIdentity(), lo, hi);
      const btVector3 e = hi - lo;
      masses.push_back(e.x() * e.y() * e.z());
      total += masses.back();
      compound->addChildShape(b.childLocal[i], b.children[i]->shape.get());
    }
    for (btScalar& m : masses) m = total > 0 ? mass * m / total : mass / static_cast<btScalar>(masses.size());
    btVector3 inertia;
    compound->calculatePrincipalAxisTransform(masses.data(), b.principal, inertia);
    b.inertia = inertia;
    const btTransform toPrincipal = b.principal.inverse();
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
      compound->updateChildTransform(i, toPrincipal * b.childLocal[i], false);
    compound->recalculateLocalAabb();
  }
  b.body->setCollisionShape(compound.get());
  b.compound = std::move(compound);

  const btTransform com = objectPose * b.principal;
  // The centre of mass may have moved within the body: keep the velocity of the material points.
  b.body->setLinearVelocity(b.body->getLinearVelocity() + oldAngular.cross(com.getOrigin() - oldCom));
  b.body->setWorldTransform(com);
  b.body->setInterpolationWorldTransform(com);
  b.position = pos;
  b.rotation = rot;
  b.layer = rb.sceneObject().Layer();
  ApplyBodySettings(b);
  AddBodyToWorld(b);
  RebuildJointsOf(&b);
}

void PhysicsWorld::ApplyBodySettings(BodyRecord& b) {
  Rigidbody& rb = *b.rigidbody;
  btRigidBody& body = *b.body;
  int flags =
      body.getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
  if (rb.isKinematic()) {
    body.setMassProps(0, btVector3(0, 0, 0));
    // setMassProps(0) marks the body static; a kinematic body must stay non-static to get its velocity each step.
    body.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    body.setLinearVelocity(btVector3(0, 0, 0));
    body.setAngularVelocity(btVector3(0, 0, 0));
    body.setInterpolationWorldTransform(body.getWorldTransform());
    body.forceActivationState(DISABLE_DEACTIVATION);
  } else {
    body.setMassProps(rb.mass(), b.inertia);
    body.setCollisionFlags(flags);
    body.forceActivationState(ACTIVE_TAG);
  }
  body.updateInertiaTensor();
  if (rb.useGravity()) {
    body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body.setGravity(ToBt(gravity_));
  } else {
    body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body.setGravity(btVector3(0, 0, 0));
  }
  body.setDamping(0, 0);  // drag is applied before each step, see Step
  body.setSleepingThresholds(kSleepLinear, kSleepAngular);
}

void PhysicsWorld::AddBodyToWorld(BodyRecord& b) {
  if (b.inWorld) return;
  b.layer = b.rigidbody->sceneObject().Layer();
  world_->addRigidBody(b.body.get(), GroupOf(b.layer), MaskOf(b.layer));
  b.inWorld = true;
  if (!b.rigidbody->isKinematic()) b.body->activate(true);
}

void PhysicsWorld::RemoveBodyFromWorld(BodyRecord& b) {
  if (!b.inWorld) return;
  WakeTouching(*b.body);
  world_->removeRigidBody(b.body.get());
  b.inWorld = false;
}

void PhysicsWorld::AddBody(Rigidbody& rb) {
  if (rb.record_) return;
  auto rec = std::make_unique<BodyRecord>();
  BodyRecord& b = *rec;
  b.rigidbody = &rb;
  rb.record_ = &b;
  b.compound = std::make_unique<btCompoundShape>(false);
  btRigidBody::btRigidBodyConstructionInfo info(rb.mass(), nullptr, b.compound.get(), btVector3(1, 1, 1));
  b.body = std::make_unique<btRigidBody>(info);
  b.body->setUserIndex(kBodyTag);
  b.body->setUserPointer(&b);
  Transform& t = rb.transform();
  b.body->setWorldTransform(PoseOf(t));
  bodies_.push_back(std::move(rec));
  bodyByObject_[&rb.sceneObject()] = &b;
  Reattach();
  RebuildBody(b);
  if (!rb.isKinematic()) {
    b.body->setLinearVelocity(ToBt(rb.velocity_));
    b.body->setAngularVelocity(ToBt(rb.angularVelocity_));
  }
  rb.velocity_ = rb.angularVelocity_ = Vec3::Zero();
  for (auto& j : joints_)
    if (!j->constraint) RebuildJoint(*j);
}

void PhysicsWorld::RemoveBody(Rigidbody& rb) {
  BodyRecord* b = rb.record_;
  if (!b) return;
  for (auto& j : joints_)
    if (j->a == b || j->b == b) DestroyConstraint(*j);
  EmptyCompound(*b);
  bodyByObject_.erase(&rb.sceneObject());
  Reattach();
  rb.record_ = nullptr;
  std::erase_if(bodies_, [&](const std::unique_ptr<BodyRecord>& p) { return p.get() == b; });
}

void PhysicsWorld::BodyChanged(Rigidbody& rb) {
  if (BodyRecord* b = rb.record_) {
    // Rebuilt where the transform is: between steps that is where the body is.
    RebuildBody(*b);
    for (auto& p : colliders_)
      if (p->body == b) WarnStaticOnly(*p);
  }
}

void PhysicsWorld::GravityFlagChanged(Rigidbody& rb) {
  if (BodyRecord* b = rb.record_) {
    ApplyBodySettings(*b);
    if (b->inWorld && !rb.isKinematic()) b->body->activate(true);
  }
}

// ---- body access ----

void PhysicsWorld::ApplyForce(BodyRecord& b, Vec3 force, ForceMode mode, bool torque) {
  if (b.rigidbody->isKinematic() || !b.inWorld || Refuse(*b.rigidbody, force, torque ? "torque" : "force")) return;
  btRigidBody& body = *b.body;
  body.activate(true);
  const btVector3 f = ToBt(force);
  if (!torque) {
    switch (mode) {
      case ForceMode::Force:
        body.applyCentralForce(f);
        break;
      case ForceMode::Acceleration:
        body.applyCentralForce(f * b.rigidbody->mass());
        break;
      case ForceMode::Impulse:
        body.applyCentralImpulse(f);
        break;
      case ForceMode::VelocityChange:
        body.setLinearVelocity(body.getLinearVelocity() + f);
        break;
    }
  } else {
    switch (mode) {
      case ForceMode::Force:
        body.applyTorque(f);
        break;
      case ForceMode::Acceleration:
        b.angularAcceleration += f;
        break;
      case ForceMode::Impulse:
        body.applyTorqueImpulse(f);
        break;
      case ForceMode::VelocityChange:
        body.setAngularVelocity(body.getAngularVelocity() + f);
        break;
    }
  }
}

void PhysicsWorld::ApplyForceAtPosition(BodyRecord& b, Vec3 force, Vec3 position, ForceMode mode) {
  if (b.rigidbody->isKinematic() || !b.inWorld || Refuse(*b.rigidbody, force, "force") ||
      Refuse(*b.rigidbody, position, "force position"))
    return;
  btRigidBody& body = *b.body;
  body.activate(true);
  const btVector3 rel = ToBt(position) - body.getCenterOfMassPosition();
  const btVector3 f = ToBt(force);
  const btScalar m = b.rigidbody->mass();
  switch (mode) {
    case ForceMode::Force:
      body.applyForce(f, rel);
      break;
    case ForceMode::Acceleration:
      body.applyForce(f * m, rel);
      break;
    case ForceMode::Impulse:
      body.applyImpulse(f, rel);
      break;
    case ForceMode::VelocityChange:
      body.applyImpulse(f * m, rel);
      break;
  }
}

Vec3 PhysicsWorld::Velocity(const BodyRecord& b) const { return FromBt(b.body->getLinearVelocity()); }
Vec3 PhysicsWorld::AngularVelocity(const BodyRecord& b) const { return FromBt(b.body->getAngularVelocity()); }

void PhysicsWorld::SetVelocity(BodyRecord& b, Vec3 v) {
  if (b.rigidbody->isKinematic() || Refuse(*b.rigidbody, v, "velocity")) return;
  b.body->setLinearVelocity(ToBt(v));
  if (b.inWorld && v.SqrMagnitude() > 0) b.body->activate(true);
}

void PhysicsWorld::SetAngularVelocity(BodyRecord& b, Vec3 w) {
  if (b.rigidbody->isKinematic() || Refuse(*b.rigidbody, w, "angular velocity")) return;
  b.body->setAngularVelocity(ToBt(w));
  if (b.inWorld && w.SqrMagnitude() > 0) b.body->activate(true);
}

void PhysicsWorld::Teleport(BodyRecord& b) {
  Transform& t = b.rigidbody->transform();
  if (!Finite(t.Position()) || !Finite(t.Rotation())) {
    if (!b.warnedPose)
      Log::Warning(fmt::format("Rigidbody on \"{}\": the transform is not finite; the body stays where it was",
                               b.rigidbody->sceneObject().Name()));
    b.warnedPose = true;
    return;
  }
  b.warnedPose = false;
  b.position = t.Position();
  b.rotation = t.Rotation();
  const btTransform com = ToBt(b.position, b.rotation) * b.principal;
  b.body->setWorldTransform(com);
  if (!b.rigidbody->isKinematic()) {
    // A kinematic body keeps its previous pose here so that the step sees the move as velocity.
    b.body->setInterpolationWorldTransform(com);
    if (b.inWorld) b.body->activate(true);
  }
  if (b.inWorld) world_->updateSingleAabb(b.body.get());
}

void PhysicsWorld::Sleep(BodyRecord& b) {
  if (b.rigidbody->isKinematic() || !b.inWorld) return;
  b.body->setLinearVelocity(btVector3(0, 0, 0));
  b.body->setAngularVelocity(btVector3(0, 0, 0));
  b.body->forceActivationState(ISLAND_SLEEPING);
}

void PhysicsWorld::WakeUp(BodyRecord& b) {
  if (!b.rigidbody->isKinematic() && b.inWorld) b.body->activate(true);
}

bool PhysicsWorld::IsSleeping(const BodyRecord& b) const {
  return b.inWorld && b.body->getActivationState() == ISLAND_SLEEPING;
}

Vec3 PhysicsWorld::WorldCenterOfMass(const BodyRecord& b) const {
  return FromBt((PoseOf(b.rigidbody->transform()) * b.principal).getOrigin());
}

void PhysicsWorld::BodyPose(const BodyRecord& b, Vec3& position, Quat& rotation) const {
  const btTransform pose = b.body->getWorldTransform() * b.principal.inverse();
  position = FromBt(pose.getOrigin());
  rotation = FromBt(pose.getRotation()).Normalized();
}

// ---- joints ----

void PhysicsWorld::AddJoint(Joint& j) {
  if (j.record_) return;
  auto rec = std::make_unique<JointRecord>();
  rec->joint = &j;
  j.record_ = rec.get();
  JointRecord& r = *rec;
  joints_.push_back(std::move(rec));
  RebuildJoint(r);
}

void PhysicsWorld::RemoveJoint(Joint& j) {
  JointRecord* r = j.record_;
  if (!r) return;
  DestroyConstraint(*r);
  j.record_ = nullptr;
  std::erase_if(joints_, [&](const std::unique_ptr<JointRecord>& p) { return p.get() == r; });
}

void PhysicsWorld::JointChanged(Joint& j) {
  if (JointRecord* r = j.record_) RebuildJoint(*r);
}

void PhysicsWorld::DestroyConstraint(JointRecord& j) {
  if (j.constraint && world_) world_->removeConstraint(j.constraint.get());
  j.constraint.reset();
  j.a = j.b = nullptr;
}

void PhysicsWorld::RebuildJointsOf(const BodyRecord* b) {
  for (auto& j : joints_)
    if (j->a == b || j->b == b) RebuildJoint(*j);
}

namespace {

// Columns of a rotation whose first column is `x` and second lies towards `y`.
btMatrix3x3 BasisFrom(btVector3 x, btVector3 y) {
  x = x.fuzzyZero() ? btVector3(1, 0, 0) : x.normalized();
  y = y - x * x.dot(y);
  if (y.length2() < 1e-10f) {
    btVector3 p, q;
    btPlaneSpace1(x, p, q);
    y = p;
  }
  y.normalize();
  const btVector3 z = x.cross(y);
  return btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
}

}  // namespace

void PhysicsWorld::RebuildJoint(JointRecord& j) {
  DestroyConstraint(j);
  Joint& joint = *j.joint;
  auto own = bodyByObject_.find(&joint.sceneObject());
  if (own == bodyByObject_.end()) return;  // waits for its body
  BodyRecord* a = own->second;
  Rigidbody* connected = joint.connectedBody();
  BodyRecord* b = connected ? connected->record_ : nullptr;
  if (connected && !b) return;  // waits for the connected body
  if (a == b) {
    if (j.warned) return;
    j.warned = true;
    Log::Warning(fmt::format("{} on \"{}\" is connected to its own body; it has no effect", joint.TypeName(),
                             joint.sceneObject().Name()));
    return;
  }

  Transform& ta = joint.transform();
  btMatrix3x3 basis;
  if (auto* hinge = dynamic_cast<HingeJoint*>(&joint)) {
    // Bullet's hinge turns about the frame's z axis.
    const btMatrix3x3 m = BasisFrom(ToBt(hinge->axis()), btVector3(0, 0, 0));
    basis = btMatrix3x3(m[0][1], m[0][2], m[0][0], m[1][1], m[1][2], m[1][0], m[2][1], m[2][2], m[2][0]);
  } else if (auto* cone = dynamic_cast<ConeTwistJoint*>(&joint)) {
    basis = BasisFrom(ToBt(cone->axis()), ToBt(cone->swingAxis()));
  } else {
    return;
  }
  const btTransform frameLocalA(basis, ToBt(Vec3::Scale(joint.anchor(), ta.LossyScale())));
  // The rest pose is the relative pose of the two objects, so that a new anchor
  // or axis moves the joint on both sides alike.
  if (!j.restKnown || j.restBody.GetUnchecked() != connected || (connected && !j.restBody)) {
    j.restPoseA = connected ? PoseOf(connected->transform()).inverse() * PoseOf(ta) : PoseOf(ta);
    j.restBody = connected ? Ref<Rigidbody>(connected) : Ref<Rigidbody>();
    j.restKnown = true;
  }
  const btTransform frameA = a->principal.inverse() * frameLocalA;
  const btTransform frameInB = j.restPoseA * frameLocalA;
  const btTransform frameB = b ? b->principal.inverse() * frameInB : frameInB;
  btRigidBody& bodyB = b ? *b->body : btTypedConstraint::getFixedBody();

  if (auto* hinge = dynamic_cast<HingeJoint*>(&joint)) {
    auto c = std::make_unique<btHingeConstraint>(*a->body, bodyB, frameA, frameB);
    if (hinge->useLimits()) c->setLimit(hinge->limits().min * Mathf::Deg2Rad, hinge->limits().max * Mathf::Deg2Rad);
    j.constraint = std::move(c);
  } else if (auto* cone = dynamic_cast<ConeTwistJoint*>(&joint)) {
    auto c = std::make_unique<btConeTwistConstraint>(*a->body, bodyB, frameA, frameB);
    // Bullet's first span turns about the frame's z axis, the second about y.
    c->setLimit(cone->swing2Limit() * Mathf::Deg2Rad, cone->swing1Limit() * Mathf::Deg2Rad,
                cone->twistLimit() * Mathf::Deg2Rad);
    j.constraint = std::move(c);
  }
  j.a = a;
  j.b = b;
  world_->addConstraint(j.constraint.get(), !joint.enableCollision());
  a->body->activate(true);
  if (b) b->body->activate(true);
}

// ---- transforms ----

void PhysicsWorld::SyncTransforms() {
  // Parents changed since the last sync?
  bool moved = false;
  for (auto& r : colliders_)
    if (FindBody(r->collider->sceneObject()) != r->body) {
      moved = true;
      break;
    }
  if (moved) Reattach();

  // Scale and layer changes rebuild the shape.
  for (size_t i = 0; i < colliders_.size(); ++i) {
    ColliderRecord& r = *colliders_[i];
    if (r.needsRefresh || !(r.collider->transform().LossyScale() == r.scale) ||
        r.collider->sceneObject().Layer() != r.layer) {
      r.needsRefresh = false;
      RefreshCollider(r);
    }
  }

  for (auto& p : bodies_) {
    BodyRecord& b = *p;
    Rigidbody& rb = *b.rigidbody;
    Transform& t = rb.transform();
    if (b.movePositionSet || b.moveRotationSet) {
      if (b.movePositionSet) t.SetPosition(b.movePosition);
      if (b.moveRotationSet) t.SetRotation(b.moveRotation);
      b.movePositionSet = b.moveRotationSet = false;
    }
    const Vec3 pos = t.Position();
    const Quat rot = t.Rotation();
    // Children moved within the body, or its layer changed: a new compound.
    bool rebuild = b.needsRebuild || rb.sceneObject().Layer() != b.layer;
    b.needsRebuild = false;
    for (size_t i = 0; i < b.children.size() && !rebuild; ++i)
      if (&b.children[i]->collider->sceneObject() != &rb.sceneObject() &&
          !SameTransform(ChildLocal(b, *b.children[i], pos, rot), b.childLocal[i], 1e-5f))
        rebuild = true;
    if (rebuild) {
      RebuildBody(b);
      continue;
    }
    if (!(pos == b.position) || !(rot == b.rotation)) Teleport(b);
  }
  SyncStandalone();
  for (auto& j : joints_)
    if (!j->constraint) RebuildJoint(*j);
}

void PhysicsWorld::SyncStandalone() {
  for (auto& p : colliders_) {
    ColliderRecord& r = *p;
    if (!r.inWorld) continue;
    Transform& t = r.collider->transform();
    const Vec3 pos = t.Position();
    const Quat rot = t.Rotation();
    if ((pos == r.position && rot == r.rotation) || !Finite(pos) || !Finite(rot)) continue;
    r.position = pos;
    r.rotation = rot;
    r.object->setWorldTransform(ToBt(pos, rot) * btTransform(btQuaternion::getIdentity(), r.offset));
    world_->updateSingleAabb(r.object.get());
    if (!r.trigger) WakeTouching(*r.object);
  }
}

void PhysicsWorld::PullBodies() {
  std::vector<std::pair<int, BodyRecord*>> moving;
  for (auto& p : bodies_) {
    BodyRecord& b = *p;
    // A body that fell asleep in this step still moved in it.
    if (!b.inWorld || b.rigidbody->isKinematic() || (!b.body->isActive() && !b.activeBeforeStep)) continue;
    moving.emplace_back(DepthOf(b.rigidbody->transform()), &b);
  }
  // Parents first: a child's world pose is set after its parent has moved.
  std::stable_sort(moving.begin(), moving.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [depth, b] : moving) {
    Vec3 pos;
    Quat rot;
    BodyPose(*b, pos, rot);
    Transform& t = b->rigidbody->transform();
    if (!Finite(pos) || !Finite(rot)) {
      // The solver blew up (say, an enormous push between huge masses): back to the last good pose.
      Log::Warning(fmt::format("Rigidbody on \"{}\": the simulation diverged; the body was stopped",
                               b->rigidbody->sceneObject().Name()));
      const btTransform com = ToBt(b->position, b->rotation) * b->principal;
      b->body->setWorldTransform(com);
      b->body->setInterpolationWorldTransform(com);
      b->body->setLinearVelocity(btVector3(0, 0, 0));
      b->body->setAngularVelocity(btVector3(0, 0, 0));
      continue;
    }
    t.SetPositionAndRotation(pos, rot);
    // Read back: the transform's own arithmetic decides what counts as moved later.
    b->position = t.Position();
    b->rotation = t.Rotation();
  }
}

// ---- step ----

void PhysicsWorld::Step(float step) {
  SyncTransforms();
  for (auto& p : bodies_) {
    BodyRecord& b = *p;
    Rigidbody& rb = *b.rigidbody;
    btRigidBody& body = *b.body;
    b.activeBeforeStep = body.isActive();
    if (rb.isKinematic() || !b.inWorld) {
      b.velocityBeforeStep = body.getLinearVelocity();
      continue;
    }
    if (!b.angularAcceleration.fuzzyZero()) {
      body.setAngularVelocity(body.getAngularVelocity() + b.angularAcceleration * step);
      body.activate(true);
      b.angularAcceleration.setZero();
    }
    if (body.isActive()) {
      if (rb.drag() > 0) body.setLinearVelocity(body.getLinearVelocity() / (1 + step * rb.drag()));
      if (rb.angularDrag() > 0) body.setAngularVelocity(body.getAngularVelocity() / (1 + step * rb.angularDrag()));
      const btScalar w = body.getAngularVelocity().length();
      if (w > rb.maxAngularVelocity())
        body.setAngularVelocity(body.getAngularVelocity() * (rb.maxAngularVelocity() / w));
    }
    b.velocityBeforeStep = body.getLinearVelocity();
  }

  world_->stepSimulation(step, 0, step);

  for (auto& p : bodies_) {
    btRigidBody& body = *p->body;
    if (p->rigidbody->isKinematic() || !body.isActive()) continue;
    const btScalar w = body.getAngularVelocity().length();
    const float limit = p->rigidbody->maxAngularVelocity();
    if (w > limit) body.setAngularVelocity(body.getAngularVelocity() * (limit / w));
  }
  PullBodies();
  // Contacts are judged at the poses after the step.
  SyncStandalone();
  world_->updateAabbs();
  world_->computeOverlappingPairs();
  UpdateContacts();
}

// ---- contacts ----

namespace {

// Records one touching point between two records in `found` (entries from
// `first` on belong to the object pair being looked at). Returns the entry's index.
size_t AddContact(std::vector<FoundContact>& found, size_t first, ColliderRecord* r0, ColliderRecord* r1, float d) {
  const bool swap = r1->collider->InstanceId() < r0->collider->InstanceId();
  ColliderRecord* a = swap ? r1 : r0;
  ColliderRecord* b = swap ? r0 : r1;
  for (size_t i = first; i < found.size(); ++i)
    if (found[i].a == a && found[i].b == b) {
      found[i].minDistance = std::min(found[i].minDistance, d);
      return i;
    }
  found.push_back({a, b, d});
  return found.size() - 1;
}

// Exact overlap of a trigger pair at the current poses.
struct TriggerTest final : btCollisionWorld::ContactResultCallback {
  const PhysicsWorld& world;
  std::vector<FoundContact>& found;
  size_t first;

  TriggerTest(const PhysicsWorld& w, std::vector<FoundContact>& out) : world(w), found(out), first(out.size()) {}

  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                           const btCollisionObjectWrapper* w1, int, int index1) override {
    ColliderRecord* r0 = world.Resolve(w0->getCollisionObject(), w0, index0);
    ColliderRecord* r1 = world.Resolve(w1->getCollisionObject(), w1, index1);
    if (r0 && r1 && r0 != r1 && (r0->trigger || r1->trigger))
      AddContact(found, first, r0, r1, static_cast<float>(cp.getDistance()));
    return 0;
  }
};

bool IsDynamic(const btCollisionObject* o) { return btRigidBody::upcast(o) && !o->isStaticOrKinematicObject(); }

}  // namespace

// Trigger pairs are tested exactly at the poses after the step: diffing
// manifold points would lag exits by a few steps. Solid contacts come from the
// step's own manifolds (the contacts the solver just handled): a contact lasts
// while its manifold keeps points, which also keeps resting contacts steady.
void PhysicsWorld::UpdateContacts() {
  std::vector<FoundContact>& found = foundScratch_;
  std::vector<std::pair<size_t, const btPersistentManifold*>>& sources = sourceScratch_;
  found.clear();
  sources.clear();
  btBroadphasePairArray& pairArray = world_->getPairCache()->getOverlappingPairArray();
  stepDispatcher_->testing = true;
  for (int i = 0; i < pairArray.size(); ++i) {
    auto* o0 = static_cast<btCollisionObject*>(pairArray[i].m_pProxy0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(pairArray[i].m_pProxy1->m_clientObject);
    if (o0->hasContactResponse() && o1->hasContactResponse()) continue;
    if (!OwnerBody(o0) && !OwnerBody(o1)) continue;
    if (!o0->checkCollideWith(o1) || !o1->checkCollideWith(o0)) continue;
    TriggerTest test(*this, found);
    world_->contactPairTest(o0, o1, test);
  }
  stepDispatcher_->testing = false;
  for (FoundContact& f : found) f.minDistance = f.minDistance <= 0 ? -1.0f : BT_LARGE_FLOAT;  // overlap or not

  const int manifolds = dispatcher_->getNumManifolds();
  for (int i = 0; i < manifolds; ++i) {
    const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    if (m->getNumContacts() == 0 || (!IsDynamic(o0) && !IsDynamic(o1))) continue;
    const size_t first = found.size();
    for (int k = 0; k < m->getNumContacts(); ++k) {
      const btManifoldPoint& cp = m->getContactPoint(k);
      ColliderRecord* r0 = Resolve(o0, nullptr, cp.m_index0);
      ColliderRecord* r1 = Resolve(o1, nullptr, cp.m_index1);
      if (!r0 || !r1 || r0 == r1) continue;
      const size_t at = AddContact(found, first, r0, r1, static_cast<float>(cp.getDistance()));
      if (sources.empty() || sources.back() != std::make_pair(at, m)) sources.emplace_back(at, m);
    }
  }

  // Diff against the pairs of the last step, in place.
  ++contactStamp_;
  std::vector<Event> events;
  for (size_t i = 0; i < found.size(); ++i) {
    const FoundContact& f = found[i];
    const PairKey key{f.a->collider->InstanceId(), f.b->collider->InstanceId()};
    const bool trigger = f.a->trigger || f.b->trigger;
    auto it = pairs_.find(key);
    const bool continuing = it != pairs_.end() && it->second.trigger == trigger;
    const float limit = trigger ? 0.0f : (continuing ? Physics::kContactKeepDistance : Physics::kContactEnterDistance);
    if (f.minDistance > limit) continue;
    if (continuing) {
      it->second.stamp = contactStamp_;
      continue;
    }
    if (it != pairs_.end()) {  // it changed between trigger and solid: the old contact ends
      const Pair& old = it->second;
      if (old.trigger && old.announced && old.a && old.b) events.push_back({key, false, true, old.a, old.b, {}, {}});
      pairs_.erase(it);
    }
    Pair p{Ref<Collider>(f.a->collider), Ref<Collider>(f.b->collider), trigger, false, contactStamp_};
    pairs_.emplace(key, p);
    Event e{key, true, trigger, p.a, p.b, {}, {}};
    if (!trigger) BuildCollisions(e, f, i, sources);
    events.push_back(std::move(e));
  }
  for (auto it = pairs_.begin(); it != pairs_.end();) {
    if (it->second.stamp == contactStamp_) {
      ++it;
      continue;
    }
    const Pair& p = it->second;
    if (p.trigger && p.announced && p.a && p.b) events.push_back({it->first, false, true, p.a, p.b, {}, {}});
    it = pairs_.erase(it);
  }
  // Ends before begins, each in pair order.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& x, const Event& y) { return x.enter != y.enter ? !x.enter : x.key < y.key; });
  Dispatch(events);
}

void PhysicsWorld::BuildCollisions(Event& e, const FoundContact& f, size_t index,
                                   const std::vector<std::pair<size_t, const btPersistentManifold*>>& sources) const {
  auto velocityOf = [](const ColliderRecord* r) {
    return r->body ? FromBt(r->body->velocityBeforeStep) : Vec3::Zero();
  };
  const Vec3 va = velocityOf(f.a), vb = velocityOf(f.b);
  e.forA.collider = e.b;
  e.forA.rigidbody = f.b->body ? Ref<Rigidbody>(f.b->body->rigidbody) : Ref<Rigidbody>();
  e.forA.relativeVelocity = vb - va;
  e.forB.collider = e.a;
  e.forB.rigidbody = f.a->body ? Ref<Rigidbody>(f.a->body->rigidbody) : Ref<Rigidbody>();
  e.forB.relativeVelocity = va - vb;
  for (const auto& [at, m] : sources) {
    if (at != index) continue;
    for (int k = 0; k < m->getNumContacts(); ++k) {
      const btManifoldPoint& cp = m->getContactPoint(k);
      if (cp.getDistance() > Physics::kContactEnterDistance) continue;
      const ColliderRecord* r0 = Resolve(m->getBody0(), nullptr, cp.m_index0);
      const ColliderRecord* r1 = Resolve(m->getBody1(), nullptr, cp.m_index1);
      if (!((r0 == f.a && r1 == f.b) || (r0 == f.b && r1 == f.a))) continue;
      // The normal points from body1's surface towards body0.
      const btVector3 towardsA = r0 == f.a ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
      const Vec3 mid = FromBt((cp.m_positionWorldOnA + cp.m_positionWorldOnB) * 0.5f);
      const Vec3 n = FromBt(towardsA.normalized());
      const float d = static_cast<float>(cp.getDistance());
      e.forA.contacts.push_back({mid, n, d, e.a, e.b});
      e.forB.contacts.push_back({mid, -n, d, e.b, e.a});
    }
  }
}

std::vector<PhysicsWorld::Event> PhysicsWorld::TakePairsOf(const Collider& c) {
  std::vector<Event> exits;
  const int id = c.InstanceId();
  for (auto it = pairs_.begin(); it != pairs_.end();) {
    if (it->first.a != id && it->first.b != id) {
      ++it;
      continue;
    }
    const Pair& p = it->second;
    if (p.trigger && p.announced && p.a && p.b) exits.push_back({it->first, false, true, p.a, p.b, {}, {}});
    it = pairs_.erase(it);
  }
  return exits;
}

void PhysicsWorld::Dispatch(std::vector<Event>& events) {
  for (Event& e : events) {
    if (e.enter) {
      // A pair that ended while earlier events ran is not announced any more.
      auto it = pairs_.find(e.key);
      if (it == pairs_.end()) continue;
      it->second.announced = true;
    }
    for (int side = 0; side < 2; ++side) {
      Ref<Collider>& self = side == 0 ? e.a : e.b;
      Ref<Collider>& other = side == 0 ? e.b : e.a;
      Collider* me = self.TryGet();
      if (!me || !other) continue;
      std::vector<SceneObject*> objects{&me->sceneObject()};
      if (Rigidbody* rb = me->attachedRigidbody(); rb && &rb->sceneObject() != objects[0])
        objects.push_back(&rb->sceneObject());
      for (SceneObject* o : objects) {
        if (!other) break;
        if (e.trigger) {
          if (e.enter)
            SendToObject(*o, "OnTriggerEnter", [&](Component& c) {
              if (Collider* x = other.TryGet()) c.OnTriggerEnter(*x);
            });
          else
            SendToObject(*o, "OnTriggerExit", [&](Component& c) {
              if (Collider* x = other.TryGet()) c.OnTriggerExit(*x);
            });
        } else {
          const Collision& collision = side == 0 ? e.forA : e.forB;
          SendToObject(*o, "OnCollisionEnter", [&](Component& c) {
            if (other) c.OnCollisionEnter(collision);
          });
        }
      }
    }
  }
}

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
  const bool missed = robust.record && robust.record != precise.record &&
                      (!precise.record ||
                       (precise.m_closestHitFraction - robust.m_closestHitFraction) * length > kSubSimplexError);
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
