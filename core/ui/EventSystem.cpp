#include "core/ui/EventSystem.h"

#include <map>

#include "core/engine/Engine.h"
#include "core/engine/Object.h"
#include "core/engine/SceneObject.h"
#include "core/engine/Transform.h"
#include "core/ui/Canvas.h"
#include "core/ui/Graphic.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Screen.h"
#include "core/ui/Selectable.h"
#include "core/ui/UiSystem.h"

namespace core {

namespace {

std::vector<PointerSample> pointers;
std::map<int, Ref<Selectable>> pressed;  // pointer id -> control it went down on

bool CatchesPointer(const SceneObject& o) {
  for (const auto& c : o.Components()) {
    if (auto* g = dynamic_cast<const Graphic*>(c.get()); g && g->enabled() && g->RaycastTarget()) return true;
    if (auto* s = dynamic_cast<const Selectable*>(c.get()); s && s->enabled()) return true;
  }
  return false;
}

// Depth-first in draw order; the last hit seen is the topmost.
void Visit(SceneObject& o, const Rect& reference, float scale, Vec2 p, SceneObject*& top) {
  if (!o.ActiveSelf()) return;
  Rect rect = reference;
  if (const RectTransform* rt = o.GetComponent<RectTransform>()) {
    rect = rt->RectIn(reference, scale);
    if (rect.Contains(p) && CatchesPointer(o)) top = &o;
  }
  for (Transform* child : o.transform().Children()) {
    SceneObject& c = child->sceneObject();
    if (const Canvas* nested = c.GetComponent<Canvas>(); nested && !nested->enabled()) continue;
    Visit(c, rect, scale, p, top);
  }
}

}  // namespace

SceneObject* EventSystem::RaycastTop(Vec2 p) {
  SceneObject* top = nullptr;
  const Rect screen = Screen::FullRect();
  for (Canvas* c : Canvas::RootsInDrawOrder()) {
    SceneObject& o = c->sceneObject();
    // The outermost canvas is the screen whatever its own RectTransform says;
    // a modal one catches all of it, so nothing below is hit.
    if ((c->Modal() || CatchesPointer(o)) && screen.Contains(p)) top = &o;
    for (Transform* child : o.transform().Children()) {
      SceneObject& ch = child->sceneObject();
      if (const Canvas* nested = ch.GetComponent<Canvas>(); nested && !nested->enabled()) continue;
      Visit(ch, screen, c->ScaleFactor(), p, top);
    }
  }
  return top;
}

void EventSystem::Dispatch(const PointerSample& p) {
  if (p.pressed) {
    Selectable* target = nullptr;
    if (SceneObject* hit = EventSystem::RaycastTop(p.position)) target = hit->GetComponentInParent<Selectable>();
    // Dropped even when the new press hits no control; otherwise later samples would still drag
    // the earlier one.
    pressed.erase(p.id);
    if (target) {
      // Recorded even when not interactable, since drag and release each check that afresh.
      pressed[p.id] = Ref<Selectable>(target);
      if (target->IsInteractableNow()) Engine::SafeCall(*target, "OnPointerDown", [&] { target->OnPointerDown(p); });
    }
  } else if (p.held || p.released) {
    // The release frame drags too: its position is where the pointer let go.
    auto it = pressed.find(p.id);
    if (it != pressed.end())
      if (Selectable* target = it->second.TryGet(); target && target->IsInteractableNow())
        Engine::SafeCall(*target, "OnPointerDrag", [&] { target->OnPointerDrag(p); });
  }
  if (p.released) {
    // Looked up again because a drag listener may have called Reset, which invalidates the earlier
    // iterator.
    auto it = pressed.find(p.id);
    if (it == pressed.end()) return;
    Selectable* target = it->second.TryGet();
    // Erased before the callback for the same reason, and ahead of the early returns so that the
    // press ends whatever the outcome.
    pressed.erase(it);
    if (!target || !target->IsInteractableNow()) return;
    SceneObject* hit = EventSystem::RaycastTop(p.position);
    if (hit && hit->GetComponentInParent<Selectable>() == target)
      Engine::SafeCall(*target, "onClick", [&] { target->OnPointerClick(p); });
  }
}

bool EventSystem::IsPointerOverGameObject(int fingerId) {
  for (const PointerSample& s : pointers)
    if (s.id == fingerId) return RaycastTop(s.position) != nullptr;
  return false;
}

void EventSystem::ProcessPointers(std::span<const PointerSample> samples) {
  ui_detail::EnsureUiSystem();
  pointers.assign(samples.begin(), samples.end());
  // Listeners may reset the event system; walk what was handed over.
  for (const PointerSample& p : samples)
    if (p.clicks) Dispatch(p);
}

const std::vector<PointerSample>& EventSystem::Pointers() { return pointers; }

void EventSystem::Reset() {
  pointers.clear();
  pressed.clear();
}

}  // namespace core
