#pragma once

#include "core/engine/Component.h"
#include "core/math/Vec2.h"
#include "core/ui/Rect.h"

namespace core {

/// Layout of a UI element, beside its Transform. The element's rect is placed
/// in its reference rect (the rect of the nearest ancestor carrying a
/// RectTransform, or the screen for the outermost Canvas and for elements with
/// no such ancestor):
///   anchor box = reference min + anchorMin/anchorMax × reference size;
///   rect min   = anchor box min + OffsetMin(), rect max = anchor box max + OffsetMax();
///   OffsetMin() = anchoredPosition − sizeDelta × pivot,
///   OffsetMax() = anchoredPosition + sizeDelta × (1 − pivot).
/// Units are screen pixels, times the root canvas's scale factor (a
/// CanvasScaler; 1 without one). The Transform's position, rotation and scale do not
/// move UI elements. Changing the anchors keeps anchoredPosition and sizeDelta.
/// Defaults: anchors and pivot at the centre (0.5, 0.5), size 100 x 100.
class RectTransform final : public Component {
 public:
  Vec2 AnchorMin() const { return anchorMin_; }
  void SetAnchorMin(Vec2 v) { anchorMin_ = v; }
  Vec2 AnchorMax() const { return anchorMax_; }
  void SetAnchorMax(Vec2 v) { anchorMax_ = v; }
  Vec2 Pivot() const { return pivot_; }
  void SetPivot(Vec2 v) { pivot_ = v; }
  /// Pivot position relative to the anchor reference point (the anchor box
  /// lerped by the pivot).
  Vec2 AnchoredPosition() const { return anchoredPosition_; }
  void SetAnchoredPosition(Vec2 v) { anchoredPosition_ = v; }
  /// Size minus the anchor box size.
  Vec2 SizeDelta() const { return sizeDelta_; }
  void SetSizeDelta(Vec2 v) { sizeDelta_ = v; }

  /// Offset of the rect's lower-left corner from the anchor box's lower-left.
  Vec2 OffsetMin() const { return anchoredPosition_ - Vec2(sizeDelta_.x * pivot_.x, sizeDelta_.y * pivot_.y); }
  /// Offset of the rect's upper-right corner from the anchor box's upper-right.
  Vec2 OffsetMax() const {
    return anchoredPosition_ + Vec2(sizeDelta_.x * (1.0f - pivot_.x), sizeDelta_.y * (1.0f - pivot_.y));
  }
  /// Sets one corner offset, keeping the other corner where it is.
  void SetOffsetMin(Vec2 v);
  void SetOffsetMax(Vec2 v);

  /// Anchors, offsets and pivot in one call (a common layout step).
  void Set(Vec2 anchorMin, Vec2 anchorMax, Vec2 offsetMin, Vec2 offsetMax, Vec2 pivot = {0.5f, 0.5f});

  /// This element's rect placed in `reference` (no hierarchy walk), its
  /// offsets multiplied by `scale` (the root canvas's ScaleFactor()).
  Rect RectIn(const Rect& reference, float scale = 1.0f) const;
  /// The rect on screen, from the parent chain up to the outermost Canvas,
  /// scaled by that canvas's ScaleFactor(). Cost: one step per ancestor.
  Rect ScreenRect() const;

 private:
  Vec2 anchorMin_{0.5f, 0.5f};
  Vec2 anchorMax_{0.5f, 0.5f};
  Vec2 pivot_{0.5f, 0.5f};
  Vec2 anchoredPosition_;
  Vec2 sizeDelta_{100.0f, 100.0f};
};

}  // namespace core
