/*
 * Alternates between walking to a random point and pausing there. Awake makes sure an agent
 * exists, so Start can require one, configure it and pick the first point. Update then watches the
 * agent, times the pause and calls GoToNextPoint again.
 */
#include "kits/collect/RandomMove.h"

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/math/Quat.h"
#include "core/math/Random.h"

void RandomMove::Awake() {
  if (!sceneObject().GetComponent<core::NavMeshAgent>()) sceneObject().AddComponent<core::NavMeshAgent>();
}

void RandomMove::Start() {
  agent = &sceneObject().RequireComponent<core::NavMeshAgent>();
  anim = sceneObject().GetComponent<core::Animator>();
  agent->SetAutoBraking(false);
  agent->SetUpdateRotation(false);
  GoToNextPoint();
}

// Lifts the stop that Update set on arrival, then turns the body once for the whole leg, since the
// agent's own rotation is switched off.
void RandomMove::GoToNextPoint() {
  agent->SetIsStopped(false);
  const float dx = core::Random::Range(-radius, radius);
  const float dz = core::Random::Range(-radius, radius);
  const core::Vec3 centre = central->Position();
  const core::Vec3 point{centre.x + dx, centre.y, centre.z + dz};
  core::Transform& t = transform();
  const core::Vec3 body = t.Position();
  const core::Vec3 facing{point.x - body.x, 0.0f, point.z - body.z};
  // Standing on the point already, there is no way to face: keep the heading.
  if (facing.Normalized() != core::Vec3::Zero()) t.SetRotation(core::Quat::LookRotation(facing, core::Vec3::Up()));
  agent->SetDestination(point);
}

void RandomMove::Update() {
  // While a path is pending, the remaining distance is not taken as an arrival.
  if (!agent->pathPending() && agent->remainingDistance() < kArriveDistance) {
    agent->SetIsStopped(true);
    time += core::Time::DeltaTime();
    // The comparison is strict: with waitTime 2 and frames of 0.5 s, the fifth paused frame moves
    // on.
    if (time > waitTime) {
      GoToNextPoint();
      time = 0.0f;
    }
  }
  if (core::Animator* animator = anim.TryGet()) animator->SetFloat("Blend", agent->velocity().SqrMagnitude());
}

void RandomMove::OnCloned(const core::CloneMap& map) {
  central = map.Remap(central);
  agent = map.Remap(agent);
  anim = map.Remap(anim);
}
