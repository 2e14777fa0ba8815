#pragma once

#include "core/engine/Component.h"

namespace core {

struct PointerSample;

/// Base of the UI controls that take pointer presses. A control's own rect
/// catches the pointer while the component is enabled, interactable or not; a
/// control that is not interactable swallows presses without reacting.
class Selectable : public Behaviour {
 public:
  bool Interactable() const { return interactable_; }
  void SetInteractable(bool value) { interactable_ = value; }
  /// Interactable, enabled and active in the hierarchy.
  bool IsInteractableNow() const { return interactable_ && IsActiveAndEnabled(); }

 protected:
  friend class EventSystem;
  /// A click pointer went down on this control (EventSystem, input step).
  virtual void OnPointerDown(const PointerSample&) {}
  /// Each later frame the pointer stays down, wherever it is, and its release frame.
  virtual void OnPointerDrag(const PointerSample&) {}
  /// The pointer went up over this same control.
  virtual void OnPointerClick(const PointerSample&) {}

 private:
  bool interactable_ = true;
};

}  // namespace core
