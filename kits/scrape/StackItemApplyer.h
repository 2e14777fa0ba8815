#pragma once

#include "core/engine/Component.h"
#include "core/engine/Job.h"

namespace ScrapeLib {

/// Turns its object into a stackable item after a delay. Nothing in the kit
/// calls it; a scene binds Apply where it wants it (an event, say).
class StackItemApplyer : public core::Behaviour {
 public:
  /// After `delay` seconds of game time, adds a StackItem (item height 0).
  void Apply(float delay);

 private:
  core::Job ApplyAfter(float delay);
};

}  // namespace ScrapeLib
