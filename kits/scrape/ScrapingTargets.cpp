/*
 * Has the shatter tool break an object into fragments, then equips each fragment so that it can be
 * collided with and found by its Scrapable. Initialize belongs before GetScrapables, which needs
 * the tool on the object and reads whatever fragments it lists at that moment.
 */
#include "kits/scrape/ScrapingTargets.h"

#include "core/engine/SceneObject.h"
#include "core/physics/MeshCollider.h"
#include "core/render/MeshFilter.h"
#include "platform/shatter/MeshShatter.h"

namespace ScrapeLib {

void ScrapingTargets::Initialize() {
  shatter::MeshShatter* tool = sceneObject().GetComponent<shatter::MeshShatter>();
  if (!tool) tool = &sceneObject().AddComponent<shatter::MeshShatter>();
  tool->SetVoronoiFragmentAmount(partitionCount);
  // Clearing comes before fragmenting, so a repeated Initialize does not add a second set beside
  // the first.
  tool->DeleteAllFragments();
  tool->Fragment(shatter::FragmentMode::New);
  for (core::SceneObject* fragment : tool->AllFragments()) {
    fragment->AddComponent<Scrapable>();
    auto& collider = fragment->AddComponent<core::MeshCollider>();
    if (const auto* filter = fragment->GetComponent<core::MeshFilter>()) collider.SetSharedMesh(filter->sharedMesh());
    collider.SetConvex(true);
  }
  sceneObject().SetActive(false);
}

std::vector<Scrapable*> ScrapingTargets::GetScrapables() const {
  const auto& tool = sceneObject().RequireComponent<shatter::MeshShatter>();
  std::vector<Scrapable*> out;
  for (core::SceneObject* fragment : tool.AllFragments())
    if (Scrapable* scrapable = fragment->GetComponent<Scrapable>()) out.push_back(scrapable);
  return out;
}

}  // namespace ScrapeLib
