/*
 * Wires scraping together once, in Awake, and afterwards only reacts to the detector. Each
 * fragment first gets a callback for the scrape kind, then each hidden content adds a reveal
 * callback to its nearest fragment. A detected touch goes through OnDetectScrapable to
 * Scrapable::Scrape, which runs those callbacks in that order. The callbacks hold Refs and test
 * them on every call, so they do nothing once their object is gone.
 */
#include "kits/scrape/ScrapeController.h"

#include <limits>

#include "core/engine/Engine.h"
#include "core/physics/Rigidbody.h"
#include "kits/scrape/EmbeddedContent.h"
#include "kits/scrape/ShrinkEffect.h"
#include "kits/stack/StackItem.h"

namespace ScrapeLib {
namespace {

// A loose physical piece: no longer scrapable, thrown upward.
void SplitOff(Scrapable& scrapable) {
  core::SceneObject& piece = scrapable.sceneObject();
  // Marks the fragment inert at once, so another touch in this frame cannot add a second body or
  // impulse; only the component goes, the piece stays.
  scrapable.Remove();
  auto& body = piece.AddComponent<core::Rigidbody>();
  body.AddForce(core::Vec3::Up() * ScrapeController::kSplitImpulse, core::ForceMode::Impulse);
}

}  // namespace

void ScrapeController::Awake() {
  const core::Ref<ScrapeController> self(this);
  if (ScrapableDetector* detector = _scrapableDetector.TryGet())
    detector->SetOnDetectScrapable([self](Scrapable& scrapable) {
      if (ScrapeController* controller = self.TryGet()) controller->OnDetectScrapable(scrapable);
    });

  std::vector<Scrapable*> scrapables;
  for (const core::Ref<ScrapingTargets>& target : _targets)
    if (const ScrapingTargets* t = target.TryGet())
      for (Scrapable* s : t->GetScrapables()) scrapables.push_back(s);

  for (Scrapable* scrapable : scrapables) BindKind(*scrapable);

  if (scrapables.empty()) return;
  std::vector<EmbeddedContent*> contents;
  for (const core::Ref<EmbeddedContent>& content : _contents)
    if (EmbeddedContent* c = content.TryGet()) contents.push_back(c);
  // Tests the configured list, not the resolved one: if entries exist but none resolves, nothing
  // is bound and the scene is not searched.
  if (_contents.empty()) contents = core::FindObjectsOfType<EmbeddedContent>();
  for (EmbeddedContent* content : contents) {
    const core::Vec3 at = content->transform().Position();
    float best = std::numeric_limits<float>::max();  // 3.4028235e38
    Scrapable* nearest = nullptr;
    for (Scrapable* scrapable : scrapables) {
      const float distance = core::Vec3::Distance(scrapable->transform().Position(), at);
      // Strict comparison keeps the earlier fragment on a tie: distances 2, 1, 1 pick the second.
      // A NaN distance never wins, so nearest can stay null.
      if (distance < best) {
        best = distance;
        nearest = scrapable;
      }
    }
    if (!nearest) continue;
    nearest->AddOnScraped([content = core::Ref<EmbeddedContent>(content)] {
      if (EmbeddedContent* c = content.TryGet()) c->Spawn();
    });
  }
}

void ScrapeController::BindKind(Scrapable& scrapable) {
  const core::Ref<ScrapeController> self(this);
  const core::Ref<Scrapable> target(scrapable);
  auto count = [self] {
    if (ScrapeController* controller = self.TryGet()) ++controller->_scrapedCount;
  };
  // The kind is read here, at binding, so changing _scrapeKind later leaves bound fragments as
  // they are.
  switch (_scrapeKind) {
    case ScrapeKind::Vanish:
      scrapable.AddOnScraped([target, count] {
        if (Scrapable* s = target.TryGet()) {
          count();
          core::Destroy(s->sceneObject());
        }
      });
      break;
    case ScrapeKind::Split:
      scrapable.AddOnScraped([target, count] {
        if (Scrapable* s = target.TryGet()) {
          count();
          core::SceneObject& piece = s->sceneObject();
          SplitOff(*s);
          piece.AddComponent<StackCore::StackItem>();  // item height 0
        }
      });
      break;
    case ScrapeKind::SplitAndVanish:
      // vanishTime is likewise copied now, not read when the piece is scraped.
      scrapable.AddOnScraped([target, count, vanishTime = _vanishTime] {
        if (Scrapable* s = target.TryGet()) {
          count();
          core::SceneObject& piece = s->sceneObject();
          SplitOff(*s);
          piece.AddComponent<ShrinkEffect>().Shrink(vanishTime);
        }
      });
      break;
  }
}

void ScrapeController::OnCloned(const core::CloneMap& map) {
  _scrapableDetector = map.Remap(_scrapableDetector);
  for (core::Ref<ScrapingTargets>& target : _targets) target = map.Remap(target);
  for (core::Ref<EmbeddedContent>& content : _contents) content = map.Remap(content);
}

void ScrapeController::OnDetectScrapable(Scrapable& scrapable) { scrapable.Scrape(); }

}  // namespace ScrapeLib
