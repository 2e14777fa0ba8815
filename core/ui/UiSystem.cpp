/*
 * Ties the screen and event system to engine resets through one lazily registered system.
 */
#include "core/ui/UiSystem.h"

#include "core/engine/Engine.h"
#include "core/ui/EventSystem.h"
#include "core/ui/Screen.h"

namespace core::ui_detail {

namespace {
class UiSystem final : public EngineSystem {
 public:
  void OnEngineReset() override {
    Screen::Reset();
    EventSystem::Reset();
  }
};
}  // namespace

void EnsureUiSystem() {
  static UiSystem system;
  static bool added = false;
  if (!added) {
    Engine::AddSystem(system);
    // Set after AddSystem returns, so if that throws, the next call tries again.
    added = true;
  }
}

}  // namespace core::ui_detail
