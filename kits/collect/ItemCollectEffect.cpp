#include "kits/collect/ItemCollectEffect.h"

#include <algorithm>
#include <cmath>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/math/Quat.h"
#include "core/math/Random.h"
#include "core/math/Vec3.h"
#include "core/physics/Collider.h"
#include "core/physics/Rigidbody.h"

namespace CollectItem {

float ItemCollectEffect::EaseOutQuint(float x) {
  const float r = 1.0f - x;
  return 1.0f - r * r * r;
}

void ItemCollectEffect::OnCollectItem(core::Ref<core::Transform> target, std::function<void()> onCollected) {
  if (_collecting) return;
  _collecting = true;
  if (auto* collider = sceneObject().GetComponent<core::Collider>()) collider->SetEnabled(false);
  if (auto* body = sceneObject().GetComponent<core::Rigidbody>()) body->SetIsKinematic(true);
  StartJob(CollectEffect(std::move(target), std::move(onCollected)));
}

core::Job ItemCollectEffect::CollectEffect(core::Ref<core::Transform> target, std::function<void()> onCollected) {
  core::Transform& t = transform();

  // Rise: up by one unit with a little sideways scatter, tumbling into a random rotation.
  const core::Vec3 startPosition = t.Position();
  const float r1 = core::Random::Range(-0.2f, 0.2f);
  const float r2 = core::Random::Range(-0.2f, 0.2f);
  const core::Vec3 riseTarget =
      startPosition + core::Vec3::Up() * 1.0f + core::Vec3::Right() * r1 + core::Vec3::Forward() * r2;
  const core::Quat startRotation = t.Rotation();
  const core::Quat endRotation = core::Random::Rotation();
  float progress = 0.0f;
  while (progress < 1.0f) {
    progress += core::Time::DeltaTime() * kRiseRate;
    const float eased = std::clamp(EaseOutQuint(progress), 0.0f, 1.0f);
    t.SetPosition(startPosition + (riseTarget - startPosition) * eased);
    t.SetRotation(core::Quat::Lerp(startRotation, endRotation, std::clamp(progress, 0.0f, 1.0f)));
    co_await core::NextFrame{};
  }

  // Flight: straight at where the target is in this frame.
  for (;;) {
    const core::Vec3 d = target->Position() - t.Position();
    const float step = core::Time::DeltaTime() * kFlightSpeed;
    // A step that reaches or passes the target arrives on it: with frames long
    // enough for a step to exceed the capture diameter the item would
    // otherwise step back and forth over the target for ever.
    const bool arrives = d.SqrMagnitude() < kCaptureSqrDistance || step * step >= d.SqrMagnitude();
    if (arrives) {
      if (d.SqrMagnitude() >= kCaptureSqrDistance) t.SetPosition(target->Position());
      onCollected();
      core::Destroy(sceneObject(), kDestroyDelay);
      co_return;
    }
    t.SetPosition(t.Position() + d.Normalized() * step);
    co_await core::NextFrame{};
  }
}

}  // namespace CollectItem
