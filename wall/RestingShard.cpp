#include "wall/RestingShard.h"

#include "core/engine/SceneObject.h"
#include "core/physics/Rigidbody.h"

void RestingShard::Start() {
  if (auto* body = sceneObject().GetComponent<core::Rigidbody>()) body->Sleep();
}
