#pragma once

#include <condition_variable>
#include <mutex>

namespace MeshCutter {

/// An auto-reset signal: each Set releases at most one waiting thread; a Set
/// while nobody waits stays set and releases the next Wait (several such Sets
/// still count once). Cancel releases every waiter for good.
class AutoResetSignal {
 public:
  void Set() {
    std::lock_guard lock(_mutex);
    if (_waiting > _handoffs) {
      ++_handoffs;
      _wake.notify_one();
    } else {
      _set = true;
    }
  }

  /// Blocks until the signal is set (consuming it) or cancelled; returns false
  /// once cancelled.
  bool Wait() {
    std::unique_lock lock(_mutex);
    if (_cancelled) return false;
    if (_set) {
      _set = false;
      return true;
    }
    ++_waiting;
    _wake.wait(lock, [this] { return _handoffs > 0 || _cancelled; });
    --_waiting;
    if (_handoffs > 0) {
      --_handoffs;
      return !_cancelled;
    }
    return false;
  }

  void Cancel() {
    std::lock_guard lock(_mutex);
    _cancelled = true;
    _wake.notify_all();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _wake;
  bool _set = false;
  bool _cancelled = false;
  int _waiting = 0;   // threads inside Wait
  int _handoffs = 0;  // Sets handed to waiting threads, not yet taken
};

}  // namespace MeshCutter
