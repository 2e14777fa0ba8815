// PhysicsWorld: rigid bodies (compound of their colliders) and access to them.

#include "core/physics/PhysicsWorldDetail.h"

namespace core {

using namespace physics_detail;

// ---- bodies ----

btTransform PhysicsWorld::ChildLocal(const BodyRecord&, const ColliderRecord& r, Vec3 bodyPos, Quat bodyRot) const {
  // The collider's shape sits at r.offset from its own object, without rotation; the result places
  // it in the body object's frame, before any shift to the centre of mass.
  const btTransform offset(btQuaternion::getIdentity(), r.offset);
  const Transform& t = r.collider->transform();
  if (&t.sceneObject() == &r.body->rigidbody->sceneObject()) return offset;  // exact for the common case
  // Goes through world space: with the body at (10,0,0), the collider's object at (12,0,0), no
  // rotation and an offset of (0,1,0), the child lands at (2,1,0).
  return ToBt(bodyPos, bodyRot).inverse() * PoseOf(t) * offset;
}

// Leaves the body out of the world with no children, so that a collider's shape can be replaced or
// destroyed while no compound points to it. Callers follow with RebuildBody, or mark or drop the
// record.
void PhysicsWorld::EmptyCompound(BodyRecord& b) {
  RemoveBodyFromWorld(b);
  auto empty = std::make_unique<btCompoundShape>(false);
  // The body must point to the new shape before the next line destroys the old compound, which
  // b.compound owns.
  b.body->setCollisionShape(empty.get());
  b.compound = std::move(empty);
  b.children.clear();
  b.childLocal.clear();
}

// Rebuilds the compound from the current content of colliders_, then puts the body back into the
// world. The compound and b.children hold plain pointers to shapes and records owned by
// colliders_, so this has to run again after a member or its shape changes.
void PhysicsWorld::RebuildBody(BodyRecord& b) {
  RemoveBodyFromWorld(b);
  Rigidbody& rb = *b.rigidbody;
  Transform& t = rb.transform();
  // A transform with NaN or infinity would spread through the simulation, so the last good pose in
  // the record is used instead.
  const bool finite = Finite(t.Position()) && Finite(t.Rotation());
  const Vec3 pos = finite ? t.Position() : b.position;
  const Quat rot = finite ? t.Rotation() : b.rotation;
  const btTransform objectPose = ToBt(pos, rot);
  // Read before b.principal is overwritten below. It uses the new object pose with the old
  // principal frame, so the later difference holds just the shift within the body and not a move
  // of the object.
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
    // A solid sphere has inertia 2/5 * m * r * r; with r = 0.5 that is 0.1 * m, so a mass of 2
    // gives 0.2 on each axis. A body without colliders can therefore still turn under torque.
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
    // Volumes of 1 and 3 with a mass of 8 become 2 and 6. If the total volume is zero, as with
    // flat shapes, the mass is split evenly, which avoids a division by zero.
    for (btScalar& m : masses) m = total > 0 ? mass * m / total : mass / static_cast<btScalar>(masses.size());
    btVector3 inertia;
    compound->calculatePrincipalAxisTransform(masses.data(), b.principal, inertia);
    b.inertia = inertia;
    // Bullet takes the origin of a body's shape as its centre of mass and its axes as the inertia
    // axes, so each child is moved into the principal frame. The local bounds are recalculated
    // once after the loop instead of per child.
    const btTransform toPrincipal = b.principal.inverse();
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
      compound->updateChildTransform(i, toPrincipal * b.childLocal[i], false);
    compound->recalculateLocalAabb();
  }
  b.body->setCollisionShape(compound.get());
  b.compound = std::move(compound);

  // From here the Bullet body's pose is the object pose times b.principal. With an angular
  // velocity of (0,0,2) and a centre that moved by (1,0,0), the cross product adds (0,2,0) to the
  // linear velocity.
  const btTransform com = objectPose * b.principal;
  // The centre of mass may have moved within the body: keep the velocity of the material points.
  b.body->setLinearVelocity(b.body->getLinearVelocity() + oldAngular.cross(com.getOrigin() - oldCom));
  b.body->setWorldTransform(com);
  // Both poses are set together, so the jump to the new place isn't taken for motion.
  b.body->setInterpolationWorldTransform(com);
  b.position = pos;
  b.rotation = rot;
  b.layer = rb.sceneObject().Layer();
  // Settings come before the body is added, because Bullet looks at the static, kinematic and
  // gravity flags on insertion. Joints come last, since their frames are relative to a centre of
  // mass that may have moved.
  ApplyBodySettings(b);
  AddBodyToWorld(b);
  RebuildJointsOf(&b);
}

void PhysicsWorld::ApplyBodySettings(BodyRecord& b) {
  Rigidbody& rb = *b.rigidbody;
  btRigidBody& body = *b.body;
  // Both type bits are cleared in this copy, so a body that switches between kinematic and dynamic
  // doesn't keep the bit of its former kind.
  int flags =
      body.getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
  if (rb.isKinematic()) {
    body.setMassProps(0, btVector3(0, 0, 0));
    // setMassProps(0) marks the body static; a kinematic body must stay non-static to get its velocity each step.
    body.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    body.setLinearVelocity(btVector3(0, 0, 0));
    body.setAngularVelocity(btVector3(0, 0, 0));
    body.setInterpolationWorldTransform(body.getWorldTransform());
    // The force variant is needed in both branches: Bullet's plain setActivationState doesn't
    // leave DISABLE_DEACTIVATION, so a body that turns dynamic again could never sleep.
    body.forceActivationState(DISABLE_DEACTIVATION);
  } else {
    body.setMassProps(rb.mass(), b.inertia);
    body.setCollisionFlags(flags);
    body.forceActivationState(ACTIVE_TAG);
  }
  // setMassProps changes the local inertia only; this derives the world-space tensor from it and
  // the current orientation.
  body.updateInertiaTensor();
  if (rb.useGravity()) {
    body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    // Bullet stores gravity as a force, acceleration times mass, so this must follow setMassProps.
    body.setGravity(ToBt(gravity_));
  } else {
    // Without the flag, adding the body to the world would overwrite the zero gravity set on the
    // next line with the world's own.
    body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body.setGravity(btVector3(0, 0, 0));
  }
  body.setDamping(0, 0);  // drag is applied before each step, see Step
  body.setSleepingThresholds(kSleepLinear, kSleepAngular);
}

void PhysicsWorld::AddBodyToWorld(BodyRecord& b) {
  if (b.inWorld) return;
  // Bullet fixes the collision group and mask on insertion, so a layer change takes effect when
  // the body is removed and added again.
  b.layer = b.rigidbody->sceneObject().Layer();
  world_->addRigidBody(b.body.get(), GroupOf(b.layer), MaskOf(b.layer));
  b.inWorld = true;
  if (!b.rigidbody->isKinematic()) b.body->activate(true);
}

void PhysicsWorld::RemoveBodyFromWorld(BodyRecord& b) {
  if (!b.inWorld) return;
  // Neighbours are looked up through the body's broadphase pairs, which removal destroys, so
  // waking comes first. Otherwise a sleeping stack would hang in the air once its support is gone.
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
  // A placeholder, since the body needs a shape from the start; RebuildBody replaces it.
  b.compound = std::make_unique<btCompoundShape>(false);
  btRigidBody::btRigidBodyConstructionInfo info(rb.mass(), nullptr, b.compound.get(), btVector3(1, 1, 1));
  b.body = std::make_unique<btRigidBody>(info);
  b.body->setUserIndex(kBodyTag);
  b.body->setUserPointer(&b);
  Transform& t = rb.transform();
  b.body->setWorldTransform(PoseOf(t));
  bodies_.push_back(std::move(rec));
  // Entered before Reattach, which rebuilds only bodies found in this map. RebuildBody still
  // follows, because a body that gains no collider isn't touched by Reattach.
  bodyByObject_[&rb.sceneObject()] = &b;
  Reattach();
  RebuildBody(b);
  if (!rb.isKinematic()) {
    // Velocities held by the component while it had no record are handed over after the rebuild,
    // then cleared there, as the Bullet body holds them from now on.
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
  // The record must outlive Reattach: colliders still point to it until they are moved to another
  // body or become standalone. It is therefore erased from the map before that call, but destroyed
  // last.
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
    // The change may have turned a kinematic body dynamic, which makes the warning about
    // non-convex meshes due.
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
  // Kinematic bodies and bodies outside the world ignore forces without a message.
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
        // Bullet divides a force by the mass when it steps, so the mass is multiplied in first: an
        // acceleration of 3 on a mass of 2 is applied as a force of 6.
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
        // Collected in the record, since Bullet's torque calls would divide the value by the
        // inertia.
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
  // Bullet wants the lever arm from the centre of mass, in world axes. With the centre at (0,1,0)
  // and the point at (0,3,0) the arm is (0,2,0), and a force of (1,0,0) gives a torque of
  // (0,0,-2).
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
      // The linear velocity changes by exactly f, whatever the mass; the change in spin still
      // depends on the inertia.
      body.applyImpulse(f * m, rel);
      break;
  }
}

Vec3 PhysicsWorld::Velocity(const BodyRecord& b) const { return FromBt(b.body->getLinearVelocity()); }
Vec3 PhysicsWorld::AngularVelocity(const BodyRecord& b) const { return FromBt(b.body->getAngularVelocity()); }

void PhysicsWorld::SetVelocity(BodyRecord& b, Vec3 v) {
  if (b.rigidbody->isKinematic() || Refuse(*b.rigidbody, v, "velocity")) return;
  b.body->setLinearVelocity(ToBt(v));
  // Setting a zero velocity doesn't wake a sleeping body.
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
    // Warns once per bad spell: the flag is cleared as soon as a finite pose arrives.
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
  // Refreshes the bounds at once, so the broadphase doesn't keep the old place until the next
  // step.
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
  // Based on the transform and not on the Bullet body, so a moved transform counts even before the
  // body has followed.
  return FromBt((PoseOf(b.rigidbody->transform()) * b.principal).getOrigin());
}

void PhysicsWorld::BodyPose(const BodyRecord& b, Vec3& position, Quat& rotation) const {
  // Undoes the principal shift: if b.principal is a move by (0,0.5,0) and the unrotated Bullet
  // body is at (0,5.5,0), the object is at (0,5,0).
  const btTransform pose = b.body->getWorldTransform() * b.principal.inverse();
  position = FromBt(pose.getOrigin());
  rotation = FromBt(pose.getRotation()).Normalized();
}

}  // namespace core
