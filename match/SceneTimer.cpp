/*
 * Counts down a timer the caller owns; after a switch it stays at 0, so another call switches
 * again.
 */
#include "match/SceneTimer.h"

#include "core/engine/SceneManager.h"
#include "core/engine/Time.h"

namespace match_flow {

bool TickSceneSwitch(float& timer, const std::string& scene) {
  timer -= core::Time::DeltaTime();
  if (timer > 0.0f) return false;
  timer = 0.0f;
  core::SceneSwitch(scene);
  return true;
}

}  // namespace match_flow
