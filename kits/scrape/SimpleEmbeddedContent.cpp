/*
 * Restores the default scale at once, then waits for the frame's end before Finish.
 */
#include "kits/scrape/SimpleEmbeddedContent.h"

#include "core/engine/Transform.h"

namespace ScrapeLib {

core::Job SimpleEmbeddedContent::SpawnEffect() {
  transform().SetLocalScale(_defaultScale);
  co_await core::EndOfFrame{};
  Finish();
}

}  // namespace ScrapeLib
