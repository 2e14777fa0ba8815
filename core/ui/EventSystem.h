#pragma once

#include <span>
#include <vector>

#include "core/math/Vec2.h"

namespace core {

class SceneObject;

/// One pointer as the input layer latched it this frame.
struct PointerSample {
  /// Finger id for touches; -1 for the mouse pointer.
  int id = -1;
  Vec2 position;
  bool pressed = false;   // went down this frame
  bool held = false;      // down now (false in the frame it went up)
  bool released = false;  // went up this frame
  /// Whether this pointer presses UI controls. In touch mode the touches do and
  /// the mirrored mouse does not, so that one finger clicks once.
  bool clicks = true;
};

/// Pointer queries and click dispatch for the UI. A UI element catches the
/// pointer when it is active in the hierarchy under an active, enabled Canvas,
/// carries a RectTransform whose screen rect contains the point, and either
/// has an enabled Graphic (Image, Text) with RaycastTarget() or is an enabled
/// Selectable (Button, Slider). Of several, the topmost wins: later outermost
/// canvases by sorting order, then children over parents and later siblings
/// over earlier ones.
///
/// Dispatch: in the input step (step 3 of the frame, right after Input has
/// latched, before any Start or Update) the input layer hands over the frame's
/// pointers. A click pointer pressed over an element presses the nearest
/// Selectable at or above the element; released over the same Selectable, a
/// Button raises onClick. Listener exceptions are logged with the button and
/// the frame goes on. Main thread only.
class EventSystem {
 public:
  /// True when the pointer `fingerId` (a touch's finger id, or -1 for the
  /// mouse pointer) was latched this frame and its position is now over a UI
  /// element. An unknown finger gives false. In touch mode the mouse pointer
  /// exists only while the primary touch is down and in its release frame.
  static bool IsPointerOverGameObject(int fingerId = -1);

  /// The topmost UI element at a screen point (pixels, origin bottom-left), or
  /// null. Cost: one visit of every active UI object under the active canvases.
  static SceneObject* RaycastTop(Vec2 screenPoint);

  /// Called by the input layer once per frame with every pointer it latched:
  /// stores them for the queries above and dispatches presses and clicks.
  static void ProcessPointers(std::span<const PointerSample> pointers);

  /// The pointers of the last ProcessPointers call.
  static const std::vector<PointerSample>& Pointers();

  /// Forgets the pointers and any pressed control (Engine::Reset does this).
  static void Reset();

 private:
  static void Dispatch(const PointerSample& pointer);
};

}  // namespace core
