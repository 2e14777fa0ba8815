#pragma once

#include <functional>
#include <string>
#include <vector>

namespace scenes {

/// What a kit scene's run ended with.
struct SceneOutcome {
  std::string summary;  // one line, printed to stdout
  bool ok = false;      // the scene did what it shows (exit 0)
};

/// A kit's demo scene, run with `ragslice --scene NAME`. The run resets the
/// engine, seeds the random generator, installs the input (--script, else
/// `script`), loads the scene and steps frames until `finished` says so or
/// `frames` have run (--frames N: exactly N), then reads `outcome` while the
/// scene still exists.
struct KitScene {
  std::string name;                       // registered scene name, e.g. "blade"
  std::string description;                // one line for --list-scenes
  std::function<void()> build;            // creates the scene's objects (a core::SceneManager builder)
  int frames = 600;                       // frame budget of a run without --frames
  std::string script;                     // built-in input script (core/input/SCRIPT-FORMAT.md); empty: no input
  std::function<bool()> finished;         // optional: true after a frame ends the run early
  std::function<SceneOutcome()> outcome;  // required
};

// One function per kit scene, each in its own file of scenes/ (BladeScene.cpp,
// ...); KitScenes() lists them. Add a declaration here and an entry there.

/// "stack": two carriers walk past storages and loose crates into a deploy zone.
KitScene StackScene();
/// "collect": the collecting kit (scenes/CollectScene.cpp).
KitScene CollectScene();
/// "blade": a Blade on an arm cuts a ring of objects twice; every piece fades.
KitScene BladeScene();
/// "wall": a wall of Voronoi shards knocked by a thrown ball (WallScene.cpp).
KitScene WallKitScene();

/// Every kit scene, in --list-scenes order.
const std::vector<KitScene>& KitScenes();
/// The kit scene called `name`, or nullptr.
const KitScene* FindKitScene(const std::string& name);

}  // namespace scenes
