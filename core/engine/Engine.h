#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Job.h"
#include "core/engine/SceneObject.h"
#include "core/math/Quat.h"
#include "core/math/Vec3.h"

namespace core {

/// A service the frame calls at fixed points (physics, input, rendering).
class EngineSystem {
 public:
  virtual ~EngineSystem() = default;
  /// Step 2, after every FixedUpdate of one physics step.
  virtual void FixedStep(float /*step*/) {}
  /// Step 3: latch this frame's input.
  virtual void LatchInput() {}
  /// Step 7.
  virtual void Render() {}
  /// Engine::Reset: drop all state.
  virtual void OnEngineReset() {}
};

/// The engine: owns every scene object and runs the frame. Main thread only.
///
/// Engine::Frame() runs, in order:
///  1. time (deltaTime = frame time x time scale);
///  2. fixed steps of Time::FixedDeltaTime() while the accumulated time holds
///     one: FixedUpdate of started components, then each system's FixedStep;
///  3. systems latch input;
///  4. Start of components added before this frame, then every Update;
///  5. due Invokes, then jobs waiting for the next frame or for seconds;
///  6. every LateUpdate;
///  7. systems render;
///  8. jobs waiting for the end of the frame; due destructions; a requested
///     scene load (the loaded scene's objects are destroyed and the new
///     scene's builder runs, with Awake of its objects after it has built all).
///
/// Costs, with n objects, c components, j jobs, i pending Invokes and d pending
/// destructions: a frame walks the components for each hook (O(c)), passes once
/// over the jobs for each job step (O(j)), once over the Invokes (O(i)) and once
/// over the destructions (O(d)), and squeezes destroyed entries out of its lists
/// at its end (O(n + c)). Per call, see each operation below.
class Engine {
 public:
  static void Frame();
  /// Runs `count` frames.
  static void RunFrames(int count);
  /// Destroys every object (persistent and templates too), jobs, invokes and
  /// pending loads; resets time; keeps systems but tells them to reset; forgets
  /// registered scenes.
  static void Reset();

  /// Seconds one frame lasts (1/60 headless).
  static void SetFrameTime(float seconds);
  static float FrameTime();

  static void AddSystem(EngineSystem& system);
  static void RemoveSystem(EngineSystem& system);

  /// True inside Frame().
  static bool InFrame();

  // ---- objects ----
  /// O(1) (amortised), plus attaching to the parent.
  static SceneObject& CreateObject(std::string name, Transform* parent = nullptr);
  static SceneObject& CreateTemplate(std::string name);
  /// Schedules destruction after `delay` s of game time, at the end of that frame;
  /// a second request keeps the earliest time. O(1): the due time is kept on the object.
  static void Destroy(SceneObject& object, float delay = 0.0f);
  static void Destroy(Component& component, float delay = 0.0f);
  /// Destroys now: O(size of the subtree + their jobs and Invokes); taking it off the
  /// parent's child list is O(1) amortised (see Transform), so a frame destroying d
  /// children of one parent stays O(d).
  static void DestroyImmediate(SceneObject& object);
  static void DestroyImmediate(Component& component);
  static void DontDestroyOnLoad(SceneObject& object);
  /// O(objects and components copied); references are re-aimed through OnCloned (see CloneMap).
  static SceneObject& Instantiate(const SceneObject& original, Transform* parent = nullptr);
  static SceneObject& Instantiate(const SceneObject& original, Vec3 position, Quat rotation,
                                  Transform* parent = nullptr);
  /// Objects of the loaded and persistent scenes, in creation order.
  static std::vector<SceneObject*> AllObjects();
  /// Every live component (running scenes), in the order they were added.
  static const std::vector<Component*>& AllComponents();
  /// Changes whenever a component joins or leaves AllComponents(): a list of
  /// components kept from it is current while this stays the same. O(1).
  static uint64_t ComponentsVersion();

  // ---- jobs ----
  /// Runs the first step now; O(1) bookkeeping.
  static JobHandle StartJob(Job job, Component* owner);
  /// O(1) lookup, plus O(jobs of the owner) to take it off the owner's list.
  /// A job that stops itself from inside its step ends when the step suspends.
  static void StopJob(JobHandle handle);
  /// O(jobs of that component): each component keeps its own job list.
  static void StopJobsOf(const Component& owner);
  static int RunningJobCount();

  // ---- scene flow (used by SceneManager) ----
  static void RequestSceneLoad(std::string name, std::function<void()> builder);
  static bool SceneLoadPending();
  /// Loads a scene now (outside a frame): used at start-up and by tests.
  static void LoadSceneNow(const std::string& name, const std::function<void()>& builder);

  // ---- internal hooks for components ----
  /// O(1). Cancel and IsInvoking are O(1) for a component with nothing scheduled,
  /// else O(pending Invokes).
  static void ScheduleInvoke(Component& component, const std::string& method, float seconds);
  static void CancelInvoke(const Component& component, const std::string* method);
  static bool IsInvoking(const Component& component, const std::string& method);
  static void OnAttached(Component& component);
  static void OnActivated(SceneObject& object);
  static void OnDeactivated(SceneObject& object);
  static void OnBehaviourEnabledChanged(Behaviour& behaviour);
  /// Calls f, logging any exception with the component and hook name.
  static void SafeCall(Component& component, const char* hook, const std::function<void()>& f);
  static void LogException(const std::string& where, const std::exception_ptr& error);
};

// Free functions in the style game code reads.
inline SceneObject& CreateObject(std::string name, Transform* parent = nullptr) {
  return Engine::CreateObject(std::move(name), parent);
}
inline void Destroy(SceneObject& object, float delay = 0.0f) { Engine::Destroy(object, delay); }
inline void Destroy(Component& component, float delay = 0.0f) { Engine::Destroy(component, delay); }
inline void DestroyImmediate(SceneObject& object) { Engine::DestroyImmediate(object); }
inline void DontDestroyOnLoad(SceneObject& object) { Engine::DontDestroyOnLoad(object); }
inline SceneObject& Instantiate(const SceneObject& original, Transform* parent = nullptr) {
  return Engine::Instantiate(original, parent);
}
inline SceneObject& Instantiate(const SceneObject& original, Vec3 position, Quat rotation,
                                Transform* parent = nullptr) {
  return Engine::Instantiate(original, position, rotation, parent);
}

/// By name among active objects, or by slash path from a root ("Canvas/ViewArea/Settings";
/// objects below the active root may be inactive). Loaded and persistent scenes. Null when absent.
SceneObject* Find(std::string_view nameOrPath);
SceneObject* FindWithTag(std::string_view tag);
std::vector<SceneObject*> FindObjectsWithTag(std::string_view tag);

template <typename T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
  std::vector<T*> out;
  for (Component* c : Engine::AllComponents())
    if (c && (includeInactive || c->IsActiveAndEnabled()))
      if (T* t = dynamic_cast<T*>(c)) out.push_back(t);
  return out;
}
template <typename T>
T* FindObjectOfType(bool includeInactive = false) {
  auto all = FindObjectsOfType<T>(includeInactive);
  return all.empty() ? nullptr : all.front();
}

}  // namespace core
