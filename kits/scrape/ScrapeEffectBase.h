#pragma once

#include "core/engine/Component.h"
#include "kits/scrape/Scrapable.h"

namespace ScrapeLib {

/// Base for effects played when a fragment is scraped; the kit itself
/// derives nothing from it and calls nothing on it.
class ScrapeEffectBase : public core::Behaviour {
 public:
  virtual void OnScrape(Scrapable& scrapable) = 0;
};

}  // namespace ScrapeLib
