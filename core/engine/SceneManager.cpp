/*
 * Keeps the scene registry and the shared asset list in one function-local static, created on
 * first use, that every function here reaches through S(). A load looks up the builder by name and
 * hands both to Engine, which does the loading; the active name and load count change only through
 * SetActiveSceneName.
 */
#include "core/engine/SceneManager.h"

#include <map>
#include <stdexcept>

#include "core/engine/Application.h"
#include "core/engine/Engine.h"
#include "core/engine/Time.h"

namespace core {

namespace {
struct SceneState {
  std::map<std::string, SceneManager::Builder> builders;
  std::string active;
  int loads = 0;
  std::vector<std::shared_ptr<void>> assets;
  int collections = 0;
};
SceneState& S() {
  static SceneState state;
  return state;
}

// Throws before Engine is called, so an unknown name never becomes a load request.
const SceneManager::Builder& BuilderOf(const std::string& name) {
  auto it = S().builders.find(name);
  if (it == S().builders.end()) throw std::invalid_argument("scene \"" + name + "\" is not registered");
  return it->second;
}
}  // namespace

void SceneManager::Register(const std::string& name, Builder builder) { S().builders[name] = std::move(builder); }
bool SceneManager::IsRegistered(const std::string& name) { return S().builders.count(name) > 0; }

void SceneManager::LoadScene(const std::string& name) { Engine::RequestSceneLoad(name, BuilderOf(name)); }

void SceneManager::LoadSceneNow(const std::string& name) { Engine::LoadSceneNow(name, BuilderOf(name)); }

const std::string& SceneManager::ActiveSceneName() { return S().active; }
int SceneManager::LoadCount() { return S().loads; }

void SceneManager::SetActiveSceneName(const std::string& name) {
  S().active = name;
  ++S().loads;
}

// Leaves the asset list alone; Assets::Clear empties that separately.
void SceneManager::Clear() {
  S().builders.clear();
  S().active.clear();
  S().loads = 0;
  S().collections = 0;
}

void Assets::Add(std::shared_ptr<void> asset) { S().assets.push_back(std::move(asset)); }
int Assets::Count() { return static_cast<int>(S().assets.size()); }
void Assets::Clear() { S().assets.clear(); }

int UnloadUnusedAssets() {
  auto& assets = S().assets;
  const size_t before = assets.size();
  // A use count of 1 means this list holds the last reference. With five assets, two of them held
  // elsewhere, three are dropped and 3 is returned.
  std::erase_if(assets, [](const std::shared_ptr<void>& a) { return a.use_count() == 1; });
  return static_cast<int>(before - assets.size());
}

void CollectGarbage() { ++S().collections; }
int GarbageCollectionCount() { return S().collections; }

// The load is only requested here, so assets the current scene still holds survive this unload.
void SceneSwitch(const std::string& name) {
  SceneManager::LoadScene(name);
  UnloadUnusedAssets();
  CollectGarbage();
}

void ApplyFrameSettings() {
  Time::SetTimeScale(1.0f);
  Application::SetTargetFrameRate(60);
  Application::SetVSyncCount(0);
}

}  // namespace core
