#pragma once

#include <functional>

#include "core/engine/Component.h"

namespace StackCore {

/// A trigger on the carrier: while it is inside a deploy zone (an
/// ItemDeployObject), it calls the deploy callback once per interval, the
/// first time one interval after entering. Leaving any zone stops it.
class ItemDeployer : public core::Behaviour {
 public:
  using OnDeploy = std::function<void()>;

  void SetOnDeploy(OnDeploy onDeploy, float interval);
  bool Deploying() const { return _deploying; }
  float Interval() const { return _interval; }

  void Update() override;
  void OnTriggerEnter(core::Collider& other) override;
  void OnTriggerExit(core::Collider& other) override;

 private:
  OnDeploy _onDeploy;
  bool _deploying = false;
  float _elapsedTime = 0.0f;
  float _interval = 0.0f;
};

}  // namespace StackCore
