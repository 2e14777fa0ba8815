/*
 * Removes its own object, not the player, when something tagged "Player" collides with it.
 */
#include "kits/collect/Destroy.h"

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/physics/Collision.h"

void Destroy::OnCollisionEnter(const core::Collision& collision) {
  if (collision.sceneObject().CompareTag("Player")) core::Destroy(sceneObject());
}
