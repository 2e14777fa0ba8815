#pragma once

// Internal to core/physics: the Bullet side of the physics components.

#include <btBulletDynamicsCommon.h>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/engine/Object.h"
#include "core/math/Quat.h"
#include "core/math/Vec3.h"
#include "core/physics/Collision.h"
#include "core/physics/Physics.h"
#include "core/physics/Rigidbody.h"

namespace core {

class Collider;
class Joint;
class SceneObject;
struct BodyRecord;
struct StepDispatcher;

inline btVector3 ToBt(Vec3 v) { return {v.x, v.y, v.z}; }
inline Vec3 FromBt(const btVector3& v) {
  return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}
inline btQuaternion ToBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Quat FromBt(const btQuaternion& q) {
  return {static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()), static_cast<float>(q.w())};
}
inline btTransform ToBt(Vec3 p, Quat r) { return btTransform(ToBt(r), ToBt(p)); }

/// A triangle tree that takes its bounds from the caller: Bullet's own refit
/// walks every triangle six times more to find them.
struct RefitTriangleMeshShape final : btBvhTriangleMeshShape {
  RefitTriangleMeshShape(btStridingMeshInterface* mesh, const btVector3& lo, const btVector3& hi)
      : btBvhTriangleMeshShape(mesh, true, lo, hi, true) {}
  void Refit(const btVector3& lo, const btVector3& hi) {
    getOptimizedBvh()->refit(getMeshInterface(), lo, hi);
    m_localAabbMin = lo;
    m_localAabbMax = hi;
  }
};

/// Triangle data a non-convex mesh collider keeps between rebuilds, so that a
/// mesh with the same triangles only refits the tree.
struct TriangleMeshData {
  std::vector<float> vertices;  // xyz per vertex
  std::vector<int> indices;
  std::unique_ptr<btTriangleIndexVertexArray> arrays;
  std::unique_ptr<RefitTriangleMeshShape> bvh;
};

/// One enabled collider.
struct ColliderRecord {
  Collider* collider = nullptr;
  BodyRecord* body = nullptr;  // the body it belongs to (nearest up the hierarchy)
  std::unique_ptr<TriangleMeshData> triangles;
  std::unique_ptr<btCollisionShape> shape;    // null: nothing to collide with
  std::unique_ptr<btCollisionObject> object;  // standalone object, when not part of a compound
  btVector3 offset{0, 0, 0};                  // shape centre in the object's unscaled frame
  Vec3 scale;                                 // lossy scale the shape was built for
  Vec3 position;                              // object pose at the last sync
  Quat rotation;
  int layer = 0;
  bool trigger = false;
  bool staticOnly = false;  // non-convex mesh: never part of a compound
  bool warnedDynamic = false;
  bool inWorld = false;       // standalone object added to the world
  bool needsRefresh = false;  // its body was forgotten: rebuild at the next sync

  bool InCompound() const { return body && !trigger && !staticOnly; }
};

/// One enabled rigid body.
struct BodyRecord {
  Rigidbody* rigidbody = nullptr;
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btRigidBody> body;
  std::vector<ColliderRecord*> children;               // compound order
  std::vector<btTransform> childLocal;                 // child pose in the object's unscaled frame at the last rebuild
  btTransform principal = btTransform::getIdentity();  // centre-of-mass frame in the object's unscaled frame
  btVector3 inertia{1, 1, 1};                          // principal moments for the body's mass
  Vec3 position;                                       // object pose at the last sync
  Quat rotation;
  int layer = 0;
  bool inWorld = false;
  btVector3 velocityBeforeStep{0, 0, 0};
  bool activeBeforeStep = false;
  bool needsRebuild = false;
  bool warnedPose = false;  // told that its transform is not finite                              // a child was
                            // forgotten: rebuild at the next sync
  bool movePositionSet = false, moveRotationSet = false;  // MovePosition / MoveRotation pending
  Vec3 movePosition;
  Quat moveRotation;
  btVector3 angularAcceleration{0, 0, 0};  // AddTorque(Acceleration) until the next step
};

/// One enabled joint.
struct JointRecord {
  Joint* joint = nullptr;
  std::unique_ptr<btTypedConstraint> constraint;
  BodyRecord* a = nullptr;
  BodyRecord* b = nullptr;
  bool restKnown = false;
  bool warned = false;      // told once that it cannot be built
  Ref<Rigidbody> restBody;  // the connected body the rest pose was taken for
  btTransform restPoseA;    // own object's pose in the connected object's unscaled frame (or the world)
};

/// Two colliders found touching in one contact update.
struct FoundContact {
  ColliderRecord* a;  // lower instance id
  ColliderRecord* b;
  float minDistance;
};

/// The Bullet world and the records of every enabled physics component.
class PhysicsWorld {
 public:
  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  /// Back to an empty world with default settings.
  void Reset();

  Vec3 Gravity() const { return gravity_; }
  void SetGravity(Vec3 gravity);
  bool HitBackfaces() const { return hitBackfaces_; }
  void SetHitBackfaces(bool value) { hitBackfaces_ = value; }
  void IgnoreLayerCollision(int a, int b, bool ignore);
  bool LayersCollide(int a, int b) const { return (layerMasks_[a] >> b) & 1u; }

  // Components entering, leaving and changing.
  void AddCollider(Collider& c);
  void RemoveCollider(Collider& c);
  void ColliderChanged(Collider& c);
  void AddBody(Rigidbody& rb);
  void RemoveBody(Rigidbody& rb);
  void BodyChanged(Rigidbody& rb);
  void GravityFlagChanged(Rigidbody& rb);
  void AddJoint(Joint& j);
  void RemoveJoint(Joint& j);
  void JointChanged(Joint& j);
  /// For destructors of components still in the world (only at process exit):
  /// drop the record without events and without reaching the scene.
  void ForgetCollider(Collider& c);
  void ForgetBody(Rigidbody& rb);
  void ForgetJoint(Joint& j);

  /// Nearest body in the world at or above `object`.
  BodyRecord* FindBody(const SceneObject& object) const;

  void SyncTransforms();
  void Step(float step);
  bool Raycast(const Ray& ray, RaycastHit* hit, float maxDistance, int layerMask);

  // For Rigidbody.
  void ApplyForce(BodyRecord& b, Vec3 force, ForceMode mode, bool torque);
  void ApplyForceAtPosition(BodyRecord& b, Vec3 force, Vec3 position, ForceMode mode);
  Vec3 Velocity(const BodyRecord& b) const;
  Vec3 AngularVelocity(const BodyRecord& b) const;
  void SetVelocity(BodyRecord& b, Vec3 v);
  void SetAngularVelocity(BodyRecord& b, Vec3 w);
  /// Takes the body to its object's current pose.
  void Teleport(BodyRecord& b);
  void Sleep(BodyRecord& b);
  void WakeUp(BodyRecord& b);
  bool IsSleeping(const BodyRecord& b) const;
  Vec3 WorldCenterOfMass(const BodyRecord& b) const;
  /// Object pose the body has.
  void BodyPose(const BodyRecord& b, Vec3& position, Quat& rotation) const;

  int BodyCount() const { return static_cast<int>(bodies_.size()); }
  int ColliderCount() const { return static_cast<int>(colliders_.size()); }
  /// Joints whose constraint is in the world.
  int JointCount() const;

  /// Which record a collision object (and, for a body, a child) stands for.
  ColliderRecord* Resolve(const btCollisionObject* object, const btCollisionObjectWrapper* wrap, int index) const;
  static BodyRecord* OwnerBody(const btCollisionObject* object);

 private:
  struct PairKey {
    int a, b;  // collider instance ids, a < b
    auto operator<=>(const PairKey&) const = default;
  };
  struct Pair {
    Ref<Collider> a, b;
    bool trigger = false;
    bool announced = false;  // enter delivered; exit is only sent after an enter
    unsigned stamp = 0;      // last contact update that found it
  };
  struct Event {
    PairKey key;
    bool enter;
    bool trigger;
    Ref<Collider> a, b;
    Collision forA, forB;  // collision enters only
  };

  void CreateWorld();
  void DestroyWorld();

  ColliderRecord* RecordOf(const Collider& c) const;
  void BuildShape(ColliderRecord& r);
  void AddStandalone(ColliderRecord& r);
  void RemoveStandalone(ColliderRecord& r);
  void EmptyCompound(BodyRecord& b);
  void RebuildBody(BodyRecord& b);
  void ApplyBodySettings(BodyRecord& b);
  void AddBodyToWorld(BodyRecord& b);
  void RemoveBodyFromWorld(BodyRecord& b);
  // A collider's way into the world: its body found, its shape built, and it
  // put in the body's compound or in the world alone.
  void AttachCollider(ColliderRecord& r);
  // The way out: out of its body's compound (returned, for a rebuild) or out
  // of the world.
  BodyRecord* DetachCollider(ColliderRecord& r);
  void RefreshCollider(ColliderRecord& r);
  bool RefitInPlace(ColliderRecord& r);
  void Reattach();
  void WarnStaticOnly(ColliderRecord& r);
  void RebuildJoint(JointRecord& j);
  void DestroyConstraint(JointRecord& j);
  void RebuildJointsOf(const BodyRecord* b);
  void WakeTouching(btCollisionObject& object);
  int GroupOf(int layer) const { return static_cast<int>(1u << layer); }
  int MaskOf(int layer) const { return static_cast<int>(layerMasks_[layer]); }
  btTransform ChildLocal(const BodyRecord& b, const ColliderRecord& r, Vec3 bodyPos, Quat bodyRot) const;

  void PullBodies();
  void SyncStandalone();
  void UpdateContacts();
  void BuildCollisions(Event& e, const FoundContact& f, size_t index,
                       const std::vector<std::pair<size_t, const btPersistentManifold*>>& sources) const;
  std::vector<Event> TakePairsOf(const Collider& c);
  void Dispatch(std::vector<Event>& events);

  Vec3 gravity_{0.0f, -9.81f, 0.0f};
  unsigned layerMasks_[32];
  bool hitBackfaces_ = false;

  std::unique_ptr<btDefaultCollisionConfiguration> config_;
  std::unique_ptr<btCollisionDispatcher> dispatcher_;
  StepDispatcher* stepDispatcher_ = nullptr;
  std::unique_ptr<btDbvtBroadphase> broadphase_;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  std::unique_ptr<btDiscreteDynamicsWorld> world_;
  std::unique_ptr<btOverlapFilterCallback> filter_;

  std::vector<std::unique_ptr<ColliderRecord>> colliders_;  // enabling order
  std::vector<std::unique_ptr<BodyRecord>> bodies_;
  std::vector<std::unique_ptr<JointRecord>> joints_;
  std::unordered_map<const SceneObject*, BodyRecord*> bodyByObject_;
  std::map<PairKey, Pair> pairs_;
  unsigned contactStamp_ = 0;
  std::vector<FoundContact> foundScratch_;
  std::vector<std::pair<size_t, const btPersistentManifold*>> sourceScratch_;
};

}  // namespace core
