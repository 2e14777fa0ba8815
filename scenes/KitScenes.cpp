/*
 * Builds the scene table on first use and searches it by exact name.
 */
#include "scenes/KitScene.h"

namespace scenes {

const std::vector<KitScene>& KitScenes() {
  static const std::vector<KitScene> table = {
      StackScene(),
      CollectScene(),
      BladeScene(),
      WallKitScene(),
  };
  return table;
}

// The pointer stays valid because the table is static and const.
const KitScene* FindKitScene(const std::string& name) {
  for (const KitScene& scene : KitScenes())
    if (scene.name == name) return &scene;
  return nullptr;
}

}  // namespace scenes
