#include "kits/collect/Dust.h"

#include <algorithm>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/physics/Collider.h"

void Dust::Vacuumed(core::Ref<core::Transform> target, float time) {
  if (_vacuumed) return;
  _vacuumTime = time;
  _startPosition = transform().Position();
  _target = std::move(target);
  _vacuumed = true;
  // Nothing can catch it again: its collider would only cost the physics a
  // moved shape every step of the pull.
  for (core::Collider* collider : sceneObject().GetComponents<core::Collider>()) collider->SetEnabled(false);
}

void Dust::Update() {
  if (!_vacuumed) return;
  core::Transform& t = transform();
  const core::Vec3 targetPosition = _target->Position();
  if (core::Vec3::Distance(targetPosition, t.Position()) < kRemoveDistance) {
    core::Destroy(sceneObject());
    return;
  }
  // Removal kLifetime after the first pulled frame. Asking again every frame
  // would change nothing (the earliest request wins), so ask once.
  if (!_removalScheduled) {
    core::Destroy(sceneObject(), kLifetime);
    _removalScheduled = true;
  }
  // A pull of no duration is over at once (and never divides zero by zero).
  _progress = _vacuumTime > 0.0f ? _progress + core::Time::DeltaTime() / _vacuumTime : 1.0f;
  const float p = std::clamp(_progress * _progress * _progress, 0.0f, 1.0f);
  t.SetPosition(_startPosition + (targetPosition - _startPosition) * p);
}
