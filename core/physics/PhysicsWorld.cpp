// PhysicsWorld: the Bullet world, its settings, record lookups, transform sync and the step.

#include "core/physics/PhysicsWorldDetail.h"

namespace core {

using namespace physics_detail;

PhysicsWorld::PhysicsWorld() {
  // All bits set: every layer collides with every other.
  for (unsigned& m : layerMasks_) m = ~0u;
  CreateWorld();
}

PhysicsWorld::~PhysicsWorld() {
  // Components still holding records must not reach them afterwards.
  for (auto& r : colliders_) r->collider->record_ = nullptr;
  for (auto& b : bodies_) b->rigidbody->record_ = nullptr;
  for (auto& j : joints_) j->joint->record_ = nullptr;
  // Has to run while the records are alive: the members would otherwise be destroyed in reverse
  // order, freeing bodies and shapes that the Bullet world still points to.
  DestroyWorld();
}

void PhysicsWorld::CreateWorld() {
  config_ = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher_ = std::make_unique<StepDispatcher>(config_.get());
  // A typed view of the object that dispatcher_ owns; it must be set again whenever the dispatcher
  // is recreated.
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
  // Constraints refer to bodies, so they go first. The world is then freed before the solver,
  // broadphase and dispatcher it uses, and the configuration last because the dispatcher uses it.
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
  // Components outlive their records here. With a null record_ a later setting change or
  // destructor no longer reaches a freed record.
  for (auto& r : colliders_) r->collider->record_ = nullptr;
  for (auto& b : bodies_) b->rigidbody->record_ = nullptr;
  for (auto& j : joints_) j->joint->record_ = nullptr;
  // Walks the three record lists, so they may be cleared only afterwards.
  DestroyWorld();
  joints_.clear();
  colliders_.clear();
  bodies_.clear();
  bodyByObject_.clear();
  pairs_.clear();
  // Repeats the member's initial value; the two must stay equal. CreateWorld passes it to Bullet,
  // so it is set before that call.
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
    // Bodies that ignore gravity or are kinematic keep the gravity they have.
    if (!b->rigidbody->useGravity() || b->rigidbody->isKinematic()) continue;
    b->body->setGravity(ToBt(gravity));
    if (b->inWorld) b->body->activate(true);
  }
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (a < 0 || a > 31 || b < 0 || b > 31) throw std::out_of_range("IgnoreLayerCollision: layers are 0 to 31");
  if (ignore) {
    // Both masks change together, so LayersCollide(a, b) equals LayersCollide(b, a). For layers 2
    // and 5 this clears bit 5 of mask 2 and bit 2 of mask 5.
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
  // The user index tells which record type the user pointer holds, so it is tested before each
  // cast. A standalone collider without a body gives null.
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
  // Without a tagged shape the child index decides, which works because children is kept in
  // compound order.
  if (index >= 0 && index < static_cast<int>(body->children.size())) return body->children[index];
  return nullptr;
}

BodyRecord* PhysicsWorld::FindBody(const SceneObject& object) const {
  if (bodyByObject_.empty()) return nullptr;
  // Starts at the object itself and climbs, so the nearest body wins over one further up.
  for (const Transform* t = &object.transform(); t; t = t->Parent()) {
    auto it = bodyByObject_.find(&t->sceneObject());
    if (it != bodyByObject_.end()) return it->second;
  }
  return nullptr;
}

ColliderRecord* PhysicsWorld::RecordOf(const Collider& c) const { return c.record_; }

int PhysicsWorld::JointCount() const {
  int n = 0;
  // Joints whose constraint could not be built are left out.
  for (auto& j : joints_) n += j->constraint ? 1 : 0;
  return n;
}

// ---- transforms ----

void PhysicsWorld::SyncTransforms() {
  // Parents changed since the last sync?
  bool moved = false;
  // One mismatch is enough, since Reattach is called once for the whole world.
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
    // Pending targets go into the transform first, so the pose read below includes them and the
    // comparison at the end of the loop sees the move. Each request is used once.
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
    // Child poses are compared in the body's frame, so moving the whole body causes no rebuild,
    // and the tolerance absorbs rounding. Colliders on the body's own object cannot shift against
    // it and are skipped.
    for (size_t i = 0; i < b.children.size() && !rebuild; ++i)
      if (&b.children[i]->collider->sceneObject() != &rb.sceneObject() &&
          !SameTransform(ChildLocal(b, *b.children[i], pos, rot), b.childLocal[i], 1e-5f))
        rebuild = true;
    if (rebuild) {
      RebuildBody(b);
      continue;
    }
    // Exact comparison is possible because PullBodies stores the pose as read back from the
    // transform; a simulated move is therefore not mistaken for one made by a script.
    if (!(pos == b.position) || !(rot == b.rotation)) Teleport(b);
  }
  // Runs after the body loop, because MovePosition and MoveRotation may have moved standalone
  // colliders below a body.
  SyncStandalone();
  // A joint that could not be built is tried again at each sync, once the bodies are in place.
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
    // A pose that is not finite is skipped, so the Bullet object stays at its last good one.
    if ((pos == r.position && rot == r.rotation) || !Finite(pos) || !Finite(rot)) continue;
    r.position = pos;
    r.rotation = rot;
    // The offset is applied in the object's frame, so it turns with the object.
    r.object->setWorldTransform(ToBt(pos, rot) * btTransform(btQuaternion::getIdentity(), r.offset));
    // The step refreshes bounds of active objects only, so a moved static one needs it done here.
    world_->updateSingleAabb(r.object.get());
    // Triggers push nothing, so sleeping bodies may stay asleep.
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
      // Bullet places a body by its centre-of-mass frame, hence the factor principal. The
      // interpolation pose is reset too, so no diverged value remains there.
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
    // Turns the gathered acceleration into velocity for this step only: 10 rad/s² over 0.02 s adds
    // 0.2 rad/s. Waking the body here lets it pass the isActive test below.
    if (!b.angularAcceleration.fuzzyZero()) {
      body.setAngularVelocity(body.getAngularVelocity() + b.angularAcceleration * step);
      body.activate(true);
      b.angularAcceleration.setZero();
    }
    if (body.isActive()) {
      // Dividing instead of subtracting means that drag, however strong, never reverses the
      // motion. With step 0.02 and drag 5 the divisor is 1.1, so 11 m/s becomes 10.
      if (rb.drag() > 0) body.setLinearVelocity(body.getLinearVelocity() / (1 + step * rb.drag()));
      if (rb.angularDrag() > 0) body.setAngularVelocity(body.getAngularVelocity() / (1 + step * rb.angularDrag()));
      const btScalar w = body.getAngularVelocity().length();
      if (w > rb.maxAngularVelocity())
        body.setAngularVelocity(body.getAngularVelocity() * (rb.maxAngularVelocity() / w));
    }
    // Taken after drag but before the solver changes it, so it is the speed before any impact in
    // this step.
    b.velocityBeforeStep = body.getLinearVelocity();
  }

  // With zero as the maximum of substeps Bullet runs exactly one step of the given length and does
  // no interpolation.
  world_->stepSimulation(step, 0, step);

  for (auto& p : bodies_) {
    btRigidBody& body = *p->body;
    if (p->rigidbody->isKinematic() || !body.isActive()) continue;
    // The solver may have spun the body up again, so the limit is applied a second time; scaling
    // keeps the axis.
    const btScalar w = body.getAngularVelocity().length();
    const float limit = p->rigidbody->maxAngularVelocity();
    if (w > limit) body.setAngularVelocity(body.getAngularVelocity() * (limit / w));
  }
  // Comes before SyncStandalone because colliders below a body, such as triggers, follow it
  // through the transform hierarchy.
  PullBodies();
  // Contacts are judged at the poses after the step.
  SyncStandalone();
  // Bullet's own pair search ran before the bodies moved. Bounds first, then pairs, then contacts:
  // otherwise an overlap that began in this step could be missed.
  world_->updateAabbs();
  world_->computeOverlappingPairs();
  UpdateContacts();
}

}  // namespace core
