/*
 * Turns time spent in a deploy zone into repeated callbacks: trigger events switch a flag, and
 * Update counts frame time while it is set.
 */
#include "kits/stack/ItemDeployer.h"

#include <utility>

#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/physics/Collider.h"
#include "kits/stack/ItemDeployObject.h"

namespace StackCore {

void ItemDeployer::SetOnDeploy(OnDeploy onDeploy, float interval) {
  _onDeploy = std::move(onDeploy);
  _interval = interval;
}

void ItemDeployer::OnTriggerEnter(core::Collider& other) {
  if (!other.sceneObject().GetComponent<ItemDeployObject>()) return;
  _deploying = true;
  // Restarting here means that time from an earlier visit never shortens the first wait.
  _elapsedTime = 0.0f;
}

void ItemDeployer::OnTriggerExit(core::Collider& other) {
  if (other.sceneObject().GetComponent<ItemDeployObject>()) _deploying = false;
}

void ItemDeployer::Update() {
  if (!_deploying) return;
  _elapsedTime += core::Time::DeltaTime();
  if (_elapsedTime >= _interval) {
    if (_onDeploy) _onDeploy();
    // The excess is dropped: with an interval of 0.5 and frames of 0.2 seconds, calls come every
    // 0.6 seconds.
    _elapsedTime = 0.0f;
  }
}

}  // namespace StackCore
