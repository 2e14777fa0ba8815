#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/Engine.h"

namespace core {

/// The components of type T, kept between calls as the engine keeps its own
/// list: rebuilt (one pass over every component) only when a component was
/// added or removed since, so a caller that looks every frame pays O(its
/// matches) in the frames that change nothing.
template <typename T>
class ComponentList {
 public:
  /// The active and enabled ones, as FindObjectsOfType<T>() gives them. Valid
  /// until the next call or until a component is added or removed.
  const std::vector<T*>& Active() {
    if (version_ != Engine::ComponentsVersion() || !built_) {
      all_ = FindObjectsOfType<T>(/*includeInactive=*/true);
      version_ = Engine::ComponentsVersion();
      built_ = true;
    }
    active_.clear();
    for (T* t : all_)
      if (t->IsActiveAndEnabled()) active_.push_back(t);
    return active_;
  }

 private:
  uint64_t version_ = 0;
  bool built_ = false;
  std::vector<T*> all_, active_;
};

}  // namespace core
