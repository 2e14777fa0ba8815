#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace core {

/// Scenes are registered by name with a builder that creates their objects.
class SceneManager {
 public:
  using Builder = std::function<void()>;

  static void Register(const std::string& name, Builder builder);
  static bool IsRegistered(const std::string& name);
  /// Requests a load at the end of this frame (the last request wins).
  /// Throws std::invalid_argument for an unregistered name.
  static void LoadScene(const std::string& name);
  /// Loads at once (outside a frame: start-up and tests).
  static void LoadSceneNow(const std::string& name);
  /// Name of the scene loaded last ("" before any).
  static const std::string& ActiveSceneName();
  /// Number of scene loads done since the engine reset.
  static int LoadCount();
  static void Clear();

 private:
  friend class Engine;
  friend struct EngineInternals;
  static void SetActiveSceneName(const std::string& name);
};

/// Shared assets (meshes, materials, clips): registered shared_ptrs that
/// UnloadUnusedAssets drops when nothing else holds them.
class Assets {
 public:
  template <typename T>
  static std::shared_ptr<T> Register(std::shared_ptr<T> asset) {
    Add(std::static_pointer_cast<void>(asset));
    return asset;
  }
  static int Count();
  static void Clear();

 private:
  static void Add(std::shared_ptr<void> asset);
};

/// Drops registered assets that nothing references; returns how many.
int UnloadUnusedAssets();
/// C++ has no collector: counts the calls so flows can be checked.
void CollectGarbage();
int GarbageCollectionCount();

/// Load `name`, unload unused assets, collect garbage: in this order, in this frame.
void SceneSwitch(const std::string& name);

/// Time scale 1, target frame rate 60, vertical sync off.
void ApplyFrameSettings();

}  // namespace core
