#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace core {

/// Multicast subscriber list. Subscribe returns a token for Unsubscribe;
/// Raise calls the handlers in subscription order and does nothing without
/// subscribers. Safe to raise from one thread while another subscribes: Raise
/// calls a snapshot of the list, outside the lock, so a handler may subscribe
/// or unsubscribe (the change applies from the next Raise).
template <typename... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() = default;
  // Copying a component copies its settings, not who listens to it.
  Event(const Event&) {}
  Event& operator=(const Event&) { return *this; }

  int Subscribe(Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_.emplace_back(nextToken_, std::move(handler));
    return nextToken_++;
  }

  void Unsubscribe(int token) {
    std::lock_guard lock(mutex_);
    std::erase_if(handlers_, [token](const auto& h) { return h.first == token; });
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    handlers_.clear();
  }

  bool HasSubscribers() const {
    std::lock_guard lock(mutex_);
    return !handlers_.empty();
  }

  void Raise(Args... args) const {
    std::vector<std::pair<int, Handler>> snapshot;
    {
      std::lock_guard lock(mutex_);
      if (handlers_.empty()) return;
      snapshot = handlers_;
    }
    for (auto& [token, handler] : snapshot) handler(args...);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<int, Handler>> handlers_;
  int nextToken_ = 1;
};

}  // namespace core
