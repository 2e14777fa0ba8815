/*
 * Passes an entering object's Scrapable to the callback, skipping removed ones and doing nothing
 * while no callback is set.
 */
#include "kits/scrape/ScrapableDetector.h"

#include "core/engine/SceneObject.h"
#include "core/physics/Collider.h"

namespace ScrapeLib {

void ScrapableDetector::OnTriggerEnter(core::Collider& other) {
  Scrapable* scrapable = other.sceneObject().GetComponent<Scrapable>();
  if (scrapable && !scrapable->Removed() && _onDetect) _onDetect(*scrapable);
}

}  // namespace ScrapeLib
