/*
 * Apply only starts a job and returns; the StackItem is added when that job resumes after the
 * delay.
 */
#include "kits/scrape/StackItemApplyer.h"

#include "core/engine/SceneObject.h"
#include "kits/stack/StackItem.h"

namespace ScrapeLib {

void StackItemApplyer::Apply(float delay) { StartJob(ApplyAfter(delay)); }

core::Job StackItemApplyer::ApplyAfter(float delay) {
  co_await core::WaitForSeconds{delay};
  sceneObject().AddComponent<StackCore::StackItem>();
}

}  // namespace ScrapeLib
