#pragma once

#include "core/engine/Component.h"

namespace StackCore {

/// Marks a collider's object as a deploy zone for ItemDeployer.
class ItemDeployObject : public core::Behaviour {};

}  // namespace StackCore
