/*
 * Holds the pause flag and frame settings, tells components of a pause change and passes addresses
 * to UrlLauncher.
 */
#include "core/engine/Application.h"

#include "core/engine/Engine.h"
#include "core/services/UrlLauncher.h"

namespace core {

void Application::SetPaused(bool paused) {
  if (paused == paused_) return;
  // Stored before the handlers run, so IsPaused already gives the new value inside them.
  paused_ = paused;
  const auto components = Engine::AllComponents();  // copy: handlers may add components
  for (Component* c : components)
    if (c && c->IsActiveAndEnabled())
      Engine::SafeCall(*c, "OnApplicationPause", [&] { c->OnApplicationPause(paused); });
}

bool Application::OpenURL(const std::string& url) { return UrlLauncher::Open(url); }

void Application::Reset() {
  UrlLauncher::ClearOpenedUrls();
  targetFrameRate_ = -1;
  vSyncCount_ = 1;
  paused_ = false;
}

}  // namespace core
