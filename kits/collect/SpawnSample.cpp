/*
 * Spawns once per press; holding the button down adds nothing more.
 */
#include "kits/collect/SpawnSample.h"

#include "core/input/Input.h"

namespace CollectItem {

void SpawnSample::Update() {
  if (core::Input::GetMouseButtonDown(1)) _spawner->Spawn(kCount);
}

}  // namespace CollectItem
