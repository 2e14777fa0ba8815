#pragma once

#include "kits/scrape/EmbeddedContent.h"

namespace ScrapeLib {

/// An embedded content shown at full scale at once; its collider and physics
/// come on at the end of that frame.
class SimpleEmbeddedContent : public EmbeddedContent {
 public:
  core::Job SpawnEffect() override;
};

}  // namespace ScrapeLib
