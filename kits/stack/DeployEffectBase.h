#pragma once

#include "core/engine/Component.h"

namespace StackCore {

/// Feedback for a deploy: called once for every item a stack controller removes.
class DeployEffectBase : public core::Behaviour {
 public:
  virtual void OnDeploy() = 0;
};

}  // namespace StackCore
