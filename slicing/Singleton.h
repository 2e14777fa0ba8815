#pragma once

#include <string>
#include <typeinfo>

#include "core/engine/Component.h"
#include "core/engine/Engine.h"
#include "core/engine/Object.h"
#include "core/engine/SceneObject.h"

namespace MeshCutter::Demo {

/// Full type name with dots ("MeshCutter.Demo.EnumeratorExecuteUpdater").
std::string SingletonTypeName(const std::type_info& type);
/// Logs the duplicate warning for `component` (text form: object name and
/// full type name).
void WarnSingletonDuplicate(const core::Component& component, const std::type_info& type);

/// Base of a scene component of which one instance lives at a time, at the
/// top of the hierarchy and kept across scene loads. T is the deriving type.
/// Main thread only.
template <typename T>
class Singleton : public core::Behaviour {
 public:
  /// The live instance; else the first active T in the loaded scenes; else a
  /// new object named after T's full type name carrying a new T. Null only if
  /// the new object ends up without a T.
  static T* Instance() {
    if (T* live = _instance.TryGet()) return live;
    if (T* found = core::FindObjectOfType<T>()) {
      _instance = found;
      return found;
    }
    core::SceneObject& object = core::CreateObject(SingletonTypeName(typeid(T)));
    object.AddComponent<T>();  // runs the creation step (Awake) now
    T* created = object.GetComponent<T>();
    if (!created) return nullptr;
    _instance = created;
    return created;
  }

  /// The creation step: the first instance takes charge, moves its object to
  /// the top of the hierarchy, keeps it across loads and calls OnAwake; any
  /// other logs a warning and removes itself (the component only) at the end
  /// of the frame.
  void Awake() override {
    if (!_instance) _instance = static_cast<T*>(this);
    if (_instance.TryGet() != this) {
      WarnSingletonDuplicate(*this, typeid(T));
      core::Destroy(*this);
      return;
    }
    transform().SetParent(nullptr, true);
    core::DontDestroyOnLoad(sceneObject());
    OnAwake();
  }

 protected:
  Singleton() = default;
  Singleton(const Singleton& other) : core::Behaviour(other) {}
  /// Called at the end of a successful creation step.
  virtual void OnAwake() {}
  /// This component is the one in charge (a duplicate waiting for its removal is not).
  bool IsInstance() const { return _instance.TryGet() == this; }

 private:
  static inline core::Ref<T> _instance;
};

}  // namespace MeshCutter::Demo
