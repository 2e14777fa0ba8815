#pragma once

#include <utility>

#include "core/engine/Event.h"

namespace core {

/// The listener list of a UI control (Button::onClick, Slider::onValueChanged):
/// an Event with the listener vocabulary UI code reads. Copying a control
/// copies no listeners (see Event).
template <typename... Args>
class UiEvent {
 public:
  using Handler = typename Event<Args...>::Handler;

  /// Returns a token for RemoveListener.
  int AddListener(Handler handler) { return event_.Subscribe(std::move(handler)); }
  void RemoveListener(int token) { event_.Unsubscribe(token); }
  void RemoveAllListeners() { event_.Clear(); }
  bool HasListeners() const { return event_.HasSubscribers(); }
  /// Calls every listener in the order added; an exception from one stops the
  /// call and reaches the caller.
  void Invoke(Args... args) const { event_.Raise(args...); }

 private:
  Event<Args...> event_;
};

}  // namespace core
