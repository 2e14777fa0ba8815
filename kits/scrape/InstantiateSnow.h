#pragma once

#include "core/engine/Component.h"
#include "core/engine/SceneObject.h"
#include "core/physics/MeshCollider.h"
#include "kits/scrape/SnowPlacement.h"

namespace ScrapeLib {

/// Scatters copies of a template over a ground area at creation, at random
/// positions and sizes, no two overlapping (see PlaceSnow): each copy a child
/// of this object, at local scale (r, r, r) and world position (x, y, z),
/// where x and z range over the area's world bounds and y is the world height
/// of the area's own position.
class InstantiateSnow : public core::Behaviour {
 public:
  core::Ref<core::MeshCollider> _area;   // marks the ground area
  core::Ref<core::SceneObject> _prefab;  // the template copied

  void Awake() override;
  void OnCloned(const core::CloneMap& map) override;

  int Placed() const { return _placed; }
  int Rejected() const { return _rejected; }

 private:
  int _placed = 0;
  int _rejected = 0;
};

}  // namespace ScrapeLib
