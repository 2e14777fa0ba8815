/*
 * Static calls are forwarded to one process-wide object that owns the PhysicsWorld and is created
 * by the first call that needs it. Creating it also registers it with the engine, which then
 * drives the simulation through FixedStep and empties it through OnEngineReset. Ray hits and
 * collisions refer to colliders by Ref, so their accessors look the collider up at the time of the
 * call.
 */
#include "core/physics/Physics.h"

#include <stdexcept>

#include "core/engine/SceneObject.h"
#include "core/engine/Transform.h"
#include "core/physics/Collider.h"
#include "core/physics/Collision.h"
#include "core/physics/PhysicsWorld.h"

namespace core {

// The world is built in the initializer list, before registration, so the engine never sees a
// system without one.
Physics::Physics() : world_(std::make_unique<PhysicsWorld>()) { Engine::AddSystem(*this); }

Physics::~Physics() { Engine::RemoveSystem(*this); }

Physics& Physics::Instance() {
  // Never destroyed: components destroyed during static destruction may still reach it.
  static Physics* instance = new Physics();
  return *instance;
}

void Physics::FixedStep(float step) { world_->Step(step); }
// Only the world is reset. The mesh source is a member of Physics itself and therefore survives.
void Physics::OnEngineReset() { world_->Reset(); }

Vec3 Physics::Gravity() { return Instance().world_->Gravity(); }
void Physics::SetGravity(Vec3 gravity) { Instance().world_->SetGravity(gravity); }

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask) {
  return Instance().world_->Raycast(ray, &hit, maxDistance, layerMask);
}

bool Physics::Raycast(const Ray& ray, float maxDistance, int layerMask) {
  // A null hit asks for the yes or no answer alone.
  return Instance().world_->Raycast(ray, nullptr, maxDistance, layerMask);
}

bool Physics::Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, int layerMask) {
  return Instance().world_->Raycast(Ray(origin, direction), &hit, maxDistance, layerMask);
}

bool Physics::QueriesHitBackfaces() { return Instance().world_->HitBackfaces(); }
void Physics::SetQueriesHitBackfaces(bool value) { Instance().world_->SetHitBackfaces(value); }

void Physics::IgnoreLayerCollision(int layer1, int layer2, bool ignore) {
  Instance().world_->IgnoreLayerCollision(layer1, layer2, ignore);
}

bool Physics::GetIgnoreLayerCollision(int layer1, int layer2) {
  // LayersCollide indexes a 32-entry array and shifts by the layer without a check of its own, so
  // the range has to be tested first.
  if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31)
    throw std::out_of_range("GetIgnoreLayerCollision: layers are 0 to 31");
  return !Instance().world_->LayersCollide(layer1, layer2);
}

void Physics::SyncTransforms() { Instance().world_->SyncTransforms(); }

void Physics::SetMeshSource(MeshSource source) { Instance().meshSource_ = std::move(source); }

std::shared_ptr<MeshData> Physics::MeshOf(const SceneObject& object) {
  const MeshSource& source = Instance().meshSource_;
  // Calling an empty std::function would throw, so no source means no mesh.
  return source ? source(object) : nullptr;
}

int Physics::BodyCount() { return Instance().world_->BodyCount(); }
int Physics::ColliderCount() { return Instance().world_->ColliderCount(); }
int Physics::JointCount() { return Instance().world_->JointCount(); }

// ---- results ----

Rigidbody* RaycastHit::rigidbody() const {
  Collider* c = collider.TryGet();
  return c ? c->attachedRigidbody() : nullptr;
}

Transform* RaycastHit::transform() const {
  Collider* c = collider.TryGet();
  return c ? &c->transform() : nullptr;
}

// No null test as in RaycastHit: this returns a reference, so a collider that is gone has to end
// in an exception.
SceneObject& Collision::sceneObject() const { return collider->sceneObject(); }
Transform& Collision::transform() const { return collider->transform(); }

}  // namespace core
