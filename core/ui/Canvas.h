#pragma once

#include <vector>

#include "core/engine/Component.h"
#include "core/engine/SceneObject.h"
#include "core/ui/CanvasScaler.h"

namespace core {

/// Root of a UI tree: a screen-space overlay covering the whole screen. The
/// outermost Canvas of a hierarchy (no Canvas above it) has the screen as its
/// rect and needs no RectTransform; a Canvas nested under another is laid out
/// like any element and, when disabled, hides its subtree from pointer queries.
/// Outermost canvases stack by SortingOrder (higher on top, ties in the order
/// the canvases were added), modal ones above all others.
class Canvas final : public Behaviour {
 public:
  int SortingOrder() const { return sortingOrder_; }
  void SetSortingOrder(int order) { sortingOrder_ = order; }

  /// Layout units to screen pixels: the enabled CanvasScaler's factor on this
  /// object, else 1. Only a root canvas's factor is used.
  float ScaleFactor() const {
    const CanvasScaler* scaler = sceneObject().GetComponent<CanvasScaler>();
    return scaler && scaler->enabled() ? scaler->ScaleFactor() : 1.0f;
  }

  /// A modal outermost canvas (a prompt that must be answered) is drawn above
  /// every other and, while it is active and enabled, takes every pointer on
  /// the screen: nothing under it is pressed or clicked, and
  /// EventSystem::IsPointerOverGameObject is true everywhere.
  bool Modal() const { return modal_; }
  void SetModal(bool modal) { modal_ = modal; }

  /// The active, enabled outermost canvases, bottom first: the order they are
  /// drawn in and the reverse of the order they catch pointers in.
  static std::vector<Canvas*> RootsInDrawOrder();
  /// Puts outermost canvases in that order (stable).
  static void SortInDrawOrder(std::vector<Canvas*>& roots);

  /// True when no ancestor of this object carries a Canvas.
  bool IsRootCanvas() const {
    for (const Transform* t = transform().Parent(); t; t = t->Parent())
      if (t->sceneObject().GetComponent<Canvas>()) return false;
    return true;
  }

 private:
  int sortingOrder_ = 0;
  bool modal_ = false;
};

}  // namespace core
