#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/engine/Job.h"
#include "core/engine/Object.h"

namespace core {

class SceneObject;
class Transform;
class Collider;
struct Collision;
class CloneMap;
struct RunningJob;

/// Base of everything attached to a SceneObject. The engine calls the hooks in
/// the frame order of Engine::Frame; an exception escaping a hook is logged with
/// the component and object name and the frame goes on.
class Component : public Object {
 public:
  Component() = default;
  // A copy carries the settings only: owner, lifecycle state and jobs are its own.
  Component(const Component& other) : Object(other), invokables_(other.invokables_) {}
  Component& operator=(const Component&) = delete;
  ~Component() override = default;

  SceneObject& sceneObject() const { return *owner_; }
  Transform& transform() const;
  /// Demangled type name, for logs.
  const std::string& TypeName() const { return typeName_; }

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void FixedUpdate() {}
  virtual void OnTriggerEnter(Collider&) {}
  virtual void OnTriggerExit(Collider&) {}
  virtual void OnCollisionEnter(const Collision&) {}
  virtual void OnApplicationPause(bool) {}
  virtual void OnDestroy() {}
  virtual void OnDrawGizmos() {}
  /// After Instantiate copied this component (see CloneMap): point references
  /// that aimed into the copied hierarchy at the copies. Every component with
  /// Ref fields overrides it and lists them all: map.RemapAll(a, b, list).
  virtual void OnCloned(const CloneMap&) {}

  /// Components are Behaviours unless they say otherwise; plain components are always enabled.
  virtual bool IsEnabled() const { return true; }
  /// True when the hooks run: enabled and the object active in the hierarchy.
  bool IsActiveAndEnabled() const;

  /// Calls the method registered under `method` after `seconds` of game time,
  /// unless this component is gone by then. Unknown names throw std::invalid_argument.
  void Invoke(const std::string& method, float seconds);
  void CancelInvoke(const std::string& method);
  void CancelInvoke();
  bool IsInvoking(const std::string& method) const;

  /// Starts a job owned by this component: its first step runs now. It runs
  /// while this component exists and its object is active.
  JobHandle StartJob(Job job);
  /// Ends the job before its next step. Unknown or finished handles are ignored.
  void StopJob(JobHandle handle);
  void StopAllJobs();

 protected:
  /// Registers a method callable by name through Invoke; call from the constructor.
  template <typename T>
  void RegisterInvokable(const std::string& name, void (T::*method)()) {
    invokables_[name] = [method](Component& self) { (static_cast<T&>(self).*method)(); };
  }

 private:
  friend class Engine;
  friend struct EngineInternals;
  friend class SceneObject;
  friend class Behaviour;

  SceneObject* owner_ = nullptr;
  std::string typeName_;
  std::map<std::string, std::function<void(Component&)>> invokables_;
  std::function<std::unique_ptr<Component>(const Component&)> cloner_;
  std::vector<RunningJob*> jobs_;  // the jobs this component owns, so stopping them scans no others
  int pendingInvokes_ = 0;         // scheduled Invokes, so destroying a component without any is O(1)
  int addedFrame_ = 0;
  size_t runIndex_ = static_cast<size_t>(-1);  // slot in the engine's run list
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran without a matching OnDisable
  bool destroyRequested_ = false;
};

/// A component that can be switched off: while disabled it gets no per-frame hooks.
class Behaviour : public Component {
 public:
  bool enabled() const { return enabled_; }
  /// Calls OnEnable / OnDisable when the effective state changes.
  void SetEnabled(bool value);
  bool IsEnabled() const override { return enabled_; }

 private:
  friend struct EngineInternals;
  bool enabled_ = true;
};

/// Maps originals to copies during Instantiate, for OnCloned.
///
/// Instantiate copies each component with its copy constructor, so the copy's
/// Ref fields still aim at the template's objects. Once the whole hierarchy is
/// copied, the engine calls OnCloned(map) on every copy, where the component
/// re-aims its references in one line listing every Ref field it has (single
/// Refs, vectors and arrays of Refs alike):
///
///   void OnCloned(const core::CloneMap& map) override { map.RemapAll(target, pipe, bones); }
///
/// A reference to an object or component inside the copied hierarchy then
/// aims at its copy; one to anything outside (or already destroyed) keeps its
/// target. Lookups are hash-map finds: O(1) per reference.
class CloneMap {
 public:
  void Add(const Object* original, Object* copy) { map_[original] = copy; }
  /// The copy of `original` if it was copied, else `original` itself.
  template <typename T>
  Ref<T> Remap(const Ref<T>& ref) const {
    T* p = ref.TryGet();
    if (!p) return ref;
    auto it = map_.find(p);
    return it == map_.end() ? ref : Ref<T>(static_cast<T*>(it->second));
  }
  /// Remaps each listed field in place: Ref<T>, std::vector<Ref<T>> or std::array<Ref<T>, N>.
  template <typename... Fields>
  void RemapAll(Fields&... fields) const {
    (RemapField(fields), ...);
  }

 private:
  template <typename T>
  void RemapField(Ref<T>& ref) const {
    ref = Remap(ref);
  }
  template <typename T, typename A>
  void RemapField(std::vector<Ref<T>, A>& refs) const {
    for (Ref<T>& ref : refs) ref = Remap(ref);
  }
  template <typename T, size_t N>
  void RemapField(std::array<Ref<T>, N>& refs) const {
    for (Ref<T>& ref : refs) ref = Remap(ref);
  }

  std::unordered_map<const Object*, Object*> map_;
};

}  // namespace core
