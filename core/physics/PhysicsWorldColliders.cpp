// PhysicsWorld: colliders entering and leaving the world, alone or on a body.

#include "core/physics/PhysicsWorldDetail.h"

namespace core {

using namespace physics_detail;

// ---- standalone colliders ----

void PhysicsWorld::AddStandalone(ColliderRecord& r) {
  // A record without a shape, such as a mesh collider whose mesh is unusable, stays out with
  // inWorld false, so a later RemoveStandalone does nothing.
  if (r.inWorld || !r.shape) return;
  // The object is made once and reused each time the collider leaves and returns. Its user pointer
  // stays valid because colliders_ holds records by unique_ptr, so they don't move when the vector
  // grows.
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
  // The offset, already scaled by BuildShape, is turned with the object: at (0, 1, 0), rotated 90
  // degrees about z, an offset of (1, 0, 0) puts the shape at (0, 2, 0).
  r.object->setWorldTransform(ToBt(r.position, r.rotation) * btTransform(btQuaternion::getIdentity(), r.offset));
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (r.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  r.object->setCollisionFlags(flags);
  world_->addCollisionObject(r.object.get(), GroupOf(r.layer), MaskOf(r.layer));
  // Like Bullet's own static bodies: a static object never keeps a sleeping body awake.
  r.object->forceActivationState(ISLAND_SLEEPING);
  r.inWorld = true;
  // Has to follow addCollisionObject, which gives the object the broadphase proxy that
  // WakeTouching looks up.
  WakeTouching(*r.object);
}

void PhysicsWorld::RemoveStandalone(ColliderRecord& r) {
  if (!r.inWorld) return;
  // Wake first: removal destroys the proxy and its pairs, and sleeping bodies resting on this
  // collider would then not be found and would hang in the air.
  WakeTouching(*r.object);
  world_->removeCollisionObject(r.object.get());
  r.inWorld = false;
}

void PhysicsWorld::WakeTouching(btCollisionObject& object) {
  btBroadphaseProxy* proxy = object.getBroadphaseHandle();
  if (!proxy || !world_) return;
  btBroadphasePairArray& pairs = world_->getPairCache()->getOverlappingPairArray();
  // Scans all pairs in the world, so the cost grows with their number. Pairs come from overlapping
  // bounding boxes, so a body that is near but not touching is woken too.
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
  // Warns once per record until Reattach moves the collider to another body and clears
  // warnedDynamic.
  if (!r.staticOnly || !r.shape || !r.body || r.body->rigidbody->isKinematic() || r.warnedDynamic) return;
  r.warnedDynamic = true;
  Log::Warning(
      fmt::format("MeshCollider on \"{}\": a non-convex mesh does not move with a dynamic Rigidbody; set it convex",
                  r.collider->sceneObject().Name()));
}

// ---- colliders ----

void PhysicsWorld::AttachCollider(ColliderRecord& r) {
  r.body = FindBody(r.collider->sceneObject());
  r.layer = r.collider->sceneObject().Layer();
  // Sets the shape and staticOnly, which WarnStaticOnly reads next.
  BuildShape(r);
  WarnStaticOnly(r);
  if (r.InCompound())
    RebuildBody(*r.body);
  else
    AddStandalone(r);
}

// Returns the body whose compound was emptied, or null for a standalone collider. The caller must
// rebuild that body or mark it for rebuilding, or its other colliders stay missing.
BodyRecord* PhysicsWorld::DetachCollider(ColliderRecord& r) {
  BodyRecord* body = r.InCompound() ? r.body : nullptr;
  if (body) EmptyCompound(*body);
  RemoveStandalone(r);
  return body;
}

void PhysicsWorld::AddCollider(Collider& c) {
  if (c.record_) return;
  auto rec = std::make_unique<ColliderRecord>();
  ColliderRecord& r = *rec;
  r.collider = &c;
  c.record_ = &r;
  colliders_.push_back(std::move(rec));
  AttachCollider(r);
}

void PhysicsWorld::RemoveCollider(Collider& c) {
  ColliderRecord* r = c.record_;
  if (!r) return;
  // The pairs are taken while the record still exists, but the exits are dispatched last, when the
  // record is gone and the body is whole again, because hooks may call back into the world.
  std::vector<Event> exits = TakePairsOf(c);
  BodyRecord* body = DetachCollider(*r);
  c.record_ = nullptr;
  std::erase_if(colliders_, [&](const std::unique_ptr<ColliderRecord>& p) { return p.get() == r; });
  if (body) RebuildBody(*body);
  Dispatch(exits);
}

void PhysicsWorld::ForgetCollider(Collider& c) {
  ColliderRecord* r = c.record_;
  if (!r) return;
  // The returned exits are dropped, so unlike RemoveCollider this sends no events; the body is
  // only flagged for a later rebuild.
  TakePairsOf(c);
  if (BodyRecord* body = DetachCollider(*r)) body->needsRebuild = true;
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
      // Clears the pointer before the body record is freed below. The flag is needed because
      // Reattach compares bodies: with no other body to find, null equals null and it would skip
      // this collider.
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
  // Detach comes first, since AttachCollider frees the old shape, which the collision object or
  // the compound may still be using.
  BodyRecord* oldBody = DetachCollider(r);
  AttachCollider(r);
  // Moving from body A to body B, AttachCollider has rebuilt B and only A is left; if the body is
  // the same, it is already rebuilt.
  if (oldBody && oldBody != (r.InCompound() ? r.body : nullptr)) RebuildBody(*oldBody);
}

// Moves every collider whose nearest body changed (bodies added or removed,
// objects re-parented) to its new place.
void PhysicsWorld::Reattach() {
  std::vector<BodyRecord*> touched;
  // Lists each body once, so five colliders moving from A to B cost two rebuilds.
  auto touch = [&](BodyRecord* b) {
    if (b && std::find(touched.begin(), touched.end(), b) == touched.end()) touched.push_back(b);
  };
  for (auto& p : colliders_) {
    ColliderRecord& r = *p;
    BodyRecord* now = FindBody(r.collider->sceneObject());
    if (now == r.body) continue;
    touch(DetachCollider(r));
    // Assigned after DetachCollider, which needs the old body to empty its compound. The shape is
    // kept, not built again.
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

}  // namespace core
