#pragma once

#include <functional>
#include <vector>

#include "core/engine/Component.h"

namespace ScrapeLib {

/// Marks a fragment that a tool can scrape, and holds what happens then.
class Scrapable : public core::Behaviour {
 public:
  using Callback = std::function<void()>;

  Scrapable() = default;
  /// A copy starts without callbacks: those of the original were bound to it.
  Scrapable(const Scrapable& other) : Behaviour(other) {}

  /// Appends `onScraped`; callbacks run in the order they were added.
  void AddOnScraped(Callback onScraped);
  /// Runs every callback, in order. Callbacks added while it runs wait for the
  /// next scrape.
  void Scrape();
  size_t CallbackCount() const { return _onScraped.size(); }

  /// Removes the component (at the end of the frame, as every removal) and
  /// makes it inert at once: a second touch in the same frame, from this
  /// detector or another, must not split the piece twice.
  void Remove();
  bool Removed() const { return _removed; }

  void OnDestroy() override { _onScraped.clear(); }

 private:
  std::vector<Callback> _onScraped;
  bool _removed = false;
};

}  // namespace ScrapeLib
