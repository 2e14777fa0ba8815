#include "kits/scrape/InstantiateSnow.h"

#include "core/engine/Engine.h"
#include "core/math/Bounds.h"

namespace ScrapeLib {

void InstantiateSnow::Awake() {
  const core::MeshCollider& area = *_area;
  const core::SceneObject& prefab = *_prefab;
  const core::Bounds bounds = area.bounds();
  const float y = area.transform().Position().y;
  // No copy draws random numbers, so placing first and copying after keeps
  // every draw where it was.
  const SnowField field =
      PlaceSnow(bounds.Min().x, bounds.Max().x, bounds.Min().z, bounds.Max().z, y, OverlapSearch::Grid);
  for (const Show& show : field.shows) {
    core::SceneObject& copy = core::Instantiate(prefab, &transform());
    copy.transform().SetLocalScale({show.Radius, show.Radius, show.Radius});
    copy.transform().SetPosition(show.Position);
  }
  _placed = field.placed;
  _rejected = field.rejected;
}

void InstantiateSnow::OnCloned(const core::CloneMap& map) {
  _area = map.Remap(_area);
  _prefab = map.Remap(_prefab);
}

}  // namespace ScrapeLib
