#include "core/ui/RectTransform.h"

#include <vector>

#include "core/engine/SceneObject.h"
#include "core/engine/Transform.h"
#include "core/ui/Canvas.h"
#include "core/ui/Screen.h"

namespace core {

void RectTransform::SetOffsetMin(Vec2 v) {
  const Vec2 d = v - OffsetMin();
  sizeDelta_ -= d;
  anchoredPosition_ += Vec2(d.x * (1.0f - pivot_.x), d.y * (1.0f - pivot_.y));
}

void RectTransform::SetOffsetMax(Vec2 v) {
  const Vec2 d = v - OffsetMax();
  sizeDelta_ += d;
  anchoredPosition_ += Vec2(d.x * pivot_.x, d.y * pivot_.y);
}

void RectTransform::Set(Vec2 anchorMin, Vec2 anchorMax, Vec2 offsetMin, Vec2 offsetMax, Vec2 pivot) {
  anchorMin_ = anchorMin;
  anchorMax_ = anchorMax;
  pivot_ = pivot;
  sizeDelta_ = offsetMax - offsetMin;
  anchoredPosition_ = offsetMin + Vec2(sizeDelta_.x * pivot.x, sizeDelta_.y * pivot.y);
}

Rect RectTransform::RectIn(const Rect& ref, float scale) const {
  const float ax0 = ref.x + anchorMin_.x * ref.width;
  const float ay0 = ref.y + anchorMin_.y * ref.height;
  const float ax1 = ref.x + anchorMax_.x * ref.width;
  const float ay1 = ref.y + anchorMax_.y * ref.height;
  const Vec2 lo = OffsetMin() * scale;
  const Vec2 hi = OffsetMax() * scale;
  return Rect::MinMaxRect(ax0 + lo.x, ay0 + lo.y, ax1 + hi.x, ay1 + hi.y);
}

Rect RectTransform::ScreenRect() const {
  // Chain from this object up to the outermost canvas (or the root): the
  // outermost canvas is the screen, everything below it lays out in turn.
  std::vector<const SceneObject*> chain;
  size_t top = 0;  // index of the outermost canvas in the chain, or chain size
  bool haveCanvas = false;
  float scale = 1.0f;
  for (const Transform* t = &transform(); t; t = t->Parent()) {
    chain.push_back(&t->sceneObject());
    if (const Canvas* canvas = t->sceneObject().GetComponent<Canvas>()) {
      top = chain.size() - 1;
      haveCanvas = true;
      scale = canvas->ScaleFactor();
    }
  }
  Rect rect = Screen::FullRect();
  const size_t start = haveCanvas ? top : chain.size();
  for (size_t i = start; i-- > 0;)
    if (const RectTransform* rt = chain[i]->GetComponent<RectTransform>()) rect = rt->RectIn(rect, scale);
  return rect;
}

}  // namespace core
