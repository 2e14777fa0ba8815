#include "core/engine/Application.h"

#include "core/engine/Engine.h"

namespace core {

void Application::SetPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  const auto components = Engine::AllComponents();  // copy: handlers may add components
  for (Component* c : components)
    if (c && c->IsActiveAndEnabled()) Engine::SafeCall(*c, "OnApplicationPause", [&] { c->OnApplicationPause(paused); });
}

void Application::Reset() {
  targetFrameRate_ = -1;
  vSyncCount_ = 1;
  paused_ = false;
}

}  // namespace core
