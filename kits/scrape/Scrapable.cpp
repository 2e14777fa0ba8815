#include "kits/scrape/Scrapable.h"

#include "core/engine/Engine.h"

namespace ScrapeLib {

void Scrapable::AddOnScraped(Callback onScraped) { _onScraped.push_back(std::move(onScraped)); }

void Scrapable::Remove() {
  _removed = true;
  core::Destroy(*this);
}

void Scrapable::Scrape() {
  if (_removed) return;
  // A callback may destroy this component or add further callbacks; the list
  // is walked as it stood.
  const std::vector<Callback> callbacks = _onScraped;
  for (const Callback& callback : callbacks)
    if (callback) callback();
}

}  // namespace ScrapeLib
