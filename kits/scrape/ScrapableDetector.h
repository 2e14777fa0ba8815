#pragma once

#include <functional>

#include "core/engine/Component.h"
#include "kits/scrape/Scrapable.h"

namespace ScrapeLib {

/// The tool's trigger: reports every Scrapable whose collider enters it.
class ScrapableDetector : public core::Behaviour {
 public:
  using Callback = std::function<void(Scrapable&)>;

  void SetOnDetectScrapable(Callback onDetect) { _onDetect = std::move(onDetect); }
  void OnTriggerEnter(core::Collider& other) override;

 private:
  Callback _onDetect;
};

}  // namespace ScrapeLib
