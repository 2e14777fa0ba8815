#include "kits/scrape/ShrinkEffect.h"

#include <algorithm>
#include <cmath>

#include "core/engine/Engine.h"
#include "core/engine/Time.h"

namespace ScrapeLib {

void ShrinkEffect::Shrink(float duration) {
  _shrink = true;
  _duration = duration;
  _initialScale = transform().LocalScale();
}

void ShrinkEffect::Update() {
  if (!_shrink) return;
  _elapsedTime += core::Time::DeltaTime();
  if (_elapsedTime >= _duration) core::Destroy(sceneObject());
  // A zero duration gives an infinite ratio (or NaN before any time has
  // passed), which the clamp turns into "gone".
  float t = _elapsedTime / _duration;
  t = std::isnan(t) ? 1.0f : std::clamp(t, 0.0f, 1.0f);
  transform().SetLocalScale(_initialScale * (1.0f - t));
}

}  // namespace ScrapeLib
