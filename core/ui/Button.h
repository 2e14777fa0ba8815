#pragma once

#include "core/ui/Selectable.h"
#include "core/ui/UiEvent.h"

namespace core {

/// A push button: a press and a release over the same button raise onClick
/// (dispatched by EventSystem in the input step, before Update).
class Button final : public Selectable {
 public:
  UiEvent<> onClick;

  /// Raises onClick when the button is interactable, enabled and active;
  /// returns whether it did. Exceptions from listeners reach the caller.
  bool Click() {
    if (!IsInteractableNow()) return false;
    onClick.Invoke();
    return true;
  }

 protected:
  void OnPointerClick(const PointerSample&) override { Click(); }
};

}  // namespace core
