#include "behaviours/SaveChildMeshColliders.h"

#include "core/input/Input.h"

void SaveChildMeshColliders::Update() {
  // The authoring tool saves on a secondary click; at run time the click is ignored.
  [[maybe_unused]] const bool pressed = core::Input::GetMouseButtonDown(1);
}
