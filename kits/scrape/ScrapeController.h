#pragma once

#include <vector>

#include "core/engine/Component.h"
#include "kits/scrape/EmbeddedContent.h"
#include "kits/scrape/ScrapableDetector.h"
#include "kits/scrape/ScrapeKind.h"
#include "kits/scrape/ScrapingTargets.h"

namespace ScrapeLib {

/// Serves the fragments of its targets: binds, at creation, what a scraped
/// fragment does (by `_scrapeKind`) and which hidden contents it reveals, and
/// scrapes every fragment its tool's detector reports.
class ScrapeController : public core::Behaviour {
 public:
  static constexpr float kSplitImpulse = 2.5f;  // upward, on a split piece

  core::Ref<ScrapableDetector> _scrapableDetector;   // the tool's trigger
  std::vector<core::Ref<ScrapingTargets>> _targets;  // the shattered objects served
  ScrapeKind _scrapeKind = ScrapeKind::Vanish;
  float _vanishTime = 1.0f;  // seconds a SplitAndVanish piece takes to shrink away
  /// The hidden contents this controller reveals. Empty: every active
  /// EmbeddedContent in the scene, which suits a scene with one controller;
  /// with several, give each its own, or every controller binds every content
  /// to one of its fragments and treasure pops out of targets nobody scraped.
  std::vector<core::Ref<EmbeddedContent>> _contents;

  /// Binds the detector, one callback per fragment by kind (none for a value
  /// outside the three), and each content (`_contents`, else every active
  /// EmbeddedContent of the scene) to the fragment nearest to it (the first
  /// in target order on a tie).
  void Awake() override;
  void OnCloned(const core::CloneMap& map) override;

  /// Scrapes the reported fragment: runs its callbacks.
  void OnDetectScrapable(Scrapable& scrapable);

  /// Fragments this controller's kind callback has handled.
  int ScrapedCount() const { return _scrapedCount; }

 private:
  void BindKind(Scrapable& scrapable);

  int _scrapedCount = 0;
};

}  // namespace ScrapeLib
