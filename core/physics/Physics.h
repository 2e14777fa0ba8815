#pragma once

#include <functional>
#include <limits>
#include <memory>

#include "core/engine/Engine.h"
#include "core/engine/Object.h"
#include "core/math/Bounds.h"
#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"

namespace core {

class Collider;
class Rigidbody;
class Transform;
class PhysicsWorld;

/// Nearest hit of a ray cast.
struct RaycastHit {
  Vec3 point;
  Vec3 normal;  // unit, facing the ray
  float distance = 0;
  Ref<Collider> collider;

  /// The rigid body the hit collider belongs to, or null for a static collider.
  Rigidbody* rigidbody() const;
  /// Transform of the hit collider's object (null when the collider is gone).
  Transform* transform() const;
};

/// The physics world (Bullet, one substep per engine physics step).
///
/// It registers itself with the engine the first time any physics component
/// is enabled or any of these functions is called. In each fixed step, after
/// every FixedUpdate, it pushes moved transforms and kinematic bodies to
/// Bullet, steps once by the fixed step, writes dynamic bodies back into their
/// transforms, and sends OnTriggerEnter / OnTriggerExit / OnCollisionEnter to
/// the active and enabled components of both objects (and of the rigid body's
/// object when a collider sits below its body). Engine::Reset empties it and
/// restores the defaults. Main thread only.
///
/// Pairs: a trigger pair needs a rigid body (kinematic or not) on either side;
/// a collision pair needs a dynamic body on either side and neither collider a
/// trigger; colliders of the same body, and bodies joined without
/// enableCollision, never pair. Events go per collider pair, once per begin
/// and end, exits before enters, in a fixed order.
///  - Trigger contact is exact overlap at the poses after the step. A collider
///    that leaves the world (disabled, deactivated, destroyed) sends the exit
///    at once, while both colliders still exist.
///  - A collision is a contact the step's solver handled: it begins when the
///    surfaces come within kContactEnterDistance and lasts while Bullet keeps
///    the contact (within kContactKeepDistance). OnCollisionEnter comes after
///    that step with its contact points; a fast body that first touches during
///    a step's motion is reported after the next step, which resolves it.
class Physics final : public EngineSystem {
 public:
  static constexpr int kAllLayers = ~0;
  static constexpr int kIgnoreRaycastLayerMask = 1 << kIgnoreRaycastLayer;
  /// Every layer but "Ignore Raycast".
  static constexpr int kDefaultRaycastLayers = ~kIgnoreRaycastLayerMask;
  static constexpr float kContactEnterDistance = 0.005f;
  static constexpr float kContactKeepDistance = 0.02f;

  /// World gravity; default (0, -9.81, 0). Setting it wakes every body.
  static Vec3 Gravity();
  static void SetGravity(Vec3 gravity);

  /// Nearest collider (triggers included) hit by the ray within maxDistance
  /// whose object's layer is in layerMask. Mesh colliders are hit from the side
  /// their triangles face (counter-clockwise winding) unless
  /// SetQueriesHitBackfaces(true). Transforms moved since the last step are
  /// taken into account. A zero direction or maxDistance <= 0 hits nothing.
  static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = std::numeric_limits<float>::infinity(),
                      int layerMask = kDefaultRaycastLayers);
  static bool Raycast(const Ray& ray, float maxDistance = std::numeric_limits<float>::infinity(),
                      int layerMask = kDefaultRaycastLayers);
  static bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit,
                      float maxDistance = std::numeric_limits<float>::infinity(),
                      int layerMask = kDefaultRaycastLayers);
  static bool QueriesHitBackfaces();
  static void SetQueriesHitBackfaces(bool value);

  /// Layer pairs that do not collide (all collide by default). Takes effect for
  /// new contacts.
  static void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
  static bool GetIgnoreLayerCollision(int layer1, int layer2);

  /// Pushes transforms changed since the last step to Bullet now (ray casts
  /// do this themselves).
  static void SyncTransforms();

  /// Where a new collider finds its object's mesh: a MeshCollider added
  /// without a mesh takes it, and a new box, sphere or capsule collider fits
  /// itself around its bounds (at Awake). core::StartEngine sets it to the
  /// object's MeshFilter; without it new colliders keep their defaults. Kept
  /// across Engine::Reset.
  using MeshSource = std::function<std::shared_ptr<MeshData>(const SceneObject&)>;
  static void SetMeshSource(MeshSource source);
  static std::shared_ptr<MeshData> MeshOf(const SceneObject& object);

  /// Counts, for tests and diagnostics.
  static int BodyCount();
  static int ColliderCount();
  static int JointCount();

  /// The singleton (registered as an engine system on first use).
  static Physics& Instance();
  /// Internal: the Bullet side, for the physics components.
  PhysicsWorld& World() { return *world_; }

  void FixedStep(float step) override;
  void OnEngineReset() override;

 private:
  Physics();
  ~Physics() override;
  std::unique_ptr<PhysicsWorld> world_;
  MeshSource meshSource_;
};

}  // namespace core
