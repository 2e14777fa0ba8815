#pragma once

#include <vector>

#include "core/engine/Component.h"
#include "kits/scrape/Scrapable.h"

namespace ScrapeLib {

/// An object to be scraped: shattered ahead of time into fragments that each
/// carry a Scrapable and a convex mesh collider.
class ScrapingTargets : public core::Behaviour {
 public:
  /// Number of fragments the shatter tool is asked for.
  int partitionCount = 10;

  /// Shatters this object with its shatter tool (added when missing): sets
  /// the fragment amount, deletes the earlier fragments, fragments anew, gives
  /// every fragment a Scrapable and a convex mesh collider, and deactivates
  /// this object so that only the fragments remain. Part of a scene's
  /// preparation: a ScrapeController reads the fragments when it is created.
  void Initialize();

  /// The Scrapable of every fragment the shatter tool lists, in its order
  /// (fragments that have lost theirs are left out). Throws
  /// core::MissingReferenceError when the object has no shatter tool.
  std::vector<Scrapable*> GetScrapables() const;
};

}  // namespace ScrapeLib
