// PhysicsWorld: joints between bodies.

#include "core/physics/PhysicsWorldDetail.h"

namespace core {

using namespace physics_detail;

// ---- joints ----

void PhysicsWorld::AddJoint(Joint& j) {
  // A joint that already has a record is left as it is, so a repeated call adds no second one.
  if (j.record_) return;
  auto rec = std::make_unique<JointRecord>();
  rec->joint = &j;
  j.record_ = rec.get();
  JointRecord& r = *rec;
  // The record sits on the heap, so `r` and the joint's own pointer stay valid after this move and
  // whenever the list grows.
  joints_.push_back(std::move(rec));
  RebuildJoint(r);
}

void PhysicsWorld::RemoveJoint(Joint& j) {
  JointRecord* r = j.record_;
  if (!r) return;
  // The constraint goes first, because erasing the list entry frees the record that owns it.
  DestroyConstraint(*r);
  j.record_ = nullptr;
  std::erase_if(joints_, [&](const std::unique_ptr<JointRecord>& p) { return p.get() == r; });
}

void PhysicsWorld::JointChanged(Joint& j) {
  if (JointRecord* r = j.record_) RebuildJoint(*r);
}

void PhysicsWorld::DestroyConstraint(JointRecord& j) {
  // Bullet keeps a raw pointer to the constraint, so it must leave the world before it is freed.
  if (j.constraint && world_) world_->removeConstraint(j.constraint.get());
  j.constraint.reset();
  j.a = j.b = nullptr;
}

void PhysicsWorld::RebuildJointsOf(const BodyRecord* b) {
  // RebuildJoint alters records in place and leaves the list alone, so this loop's iterator stays
  // valid.
  for (auto& j : joints_)
    if (j->a == b || j->b == b) RebuildJoint(*j);
}

namespace {

// Columns of a rotation whose first column is `x` and second lies towards `y`.
btMatrix3x3 BasisFrom(btVector3 x, btVector3 y) {
  x = x.fuzzyZero() ? btVector3(1, 0, 0) : x.normalized();
  // Taking out the part along `x` leaves the perpendicular rest: x = (1,0,0) and y = (1,1,0) give
  // y = (0,1,0). A zero or parallel `y` leaves nothing, and an arbitrary perpendicular replaces
  // it.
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
  // Dropped before the checks, so each early return below leaves the joint without a constraint.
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
    // Moves the columns round from x, y, z to y, z, x: the hinge axis lands in the third, and a
    // cyclic shift keeps the basis right-handed.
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
    // With A at (0,2,0), the connected body at the origin and neither turned, an anchor of
    // (0,-1,0) lands at (0,1,0) on B. Without a connected body the pose is A's world pose.
    j.restPoseA = connected ? PoseOf(connected->transform()).inverse() * PoseOf(ta) : PoseOf(ta);
    j.restBody = connected ? Ref<Rigidbody>(connected) : Ref<Rigidbody>();
    j.restKnown = true;
  }
  // Constraint frames are relative to the Bullet body, whose frame differs from the object's by
  // `principal`.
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
  // Bullet's flag turns collisions between the linked bodies off, hence the negation.
  world_->addConstraint(j.constraint.get(), !joint.enableCollision());
  // A sleeping body would not respond to the new constraint until something else woke it.
  a->body->activate(true);
  if (b) b->body->activate(true);
}

}  // namespace core
