#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"

namespace core {

/// Where a root object lives: the loaded scene (destroyed by the next load),
/// the persistent scene (kept across loads), or the template store (objects
/// that are only copied with Instantiate and never run).
enum class SceneSlot { Loaded, Persistent, Template };

/// Layer numbers with engine meaning.
inline constexpr int kDefaultLayer = 0;
inline constexpr int kIgnoreRaycastLayer = 2;

/// A node of the scene graph: name, tag, layer, active flag, a Transform and
/// attached components. Created with core::CreateObject and owned by the engine.
class SceneObject final : public Object {
 public:
  explicit SceneObject(std::string name);
  ~SceneObject() override;
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  Transform& transform() const { return *transform_; }

  const std::string& Tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int Layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }

  bool ActiveSelf() const { return activeSelf_; }
  /// Active itself and every parent active.
  bool ActiveInHierarchy() const;
  /// Activation runs Awake (first time) and OnEnable below; deactivation OnDisable.
  void SetActive(bool active);

  SceneSlot Slot() const;
  /// Destruction requested (it happens at the end of the frame).
  bool DestroyRequested() const { return destroyRequested_; }

  /// Adds a component; runs its Awake (and OnEnable) at once when the object is
  /// active in the hierarchy, else at its first activation.
  template <typename T, typename... Args>
  T& AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *component;
    std::function<std::unique_ptr<Component>(const Component&)> cloner;
    if constexpr (std::is_copy_constructible_v<T>)
      cloner = [](const Component& c) -> std::unique_ptr<Component> {
        return std::make_unique<T>(static_cast<const T&>(c));
      };
    Attach(std::move(component), typeid(T), std::move(cloner));
    return ref;
  }

  /// First component of type T (or derived), or null.
  template <typename T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (!c->destroyRequested_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  /// Like GetComponent, but a missing component is a scene fault: throws
  /// MissingReferenceError naming the object and the type.
  template <typename T>
  T& RequireComponent() const {
    if (T* t = GetComponent<T>()) return *t;
    throw MissingReferenceError("\"" + Name() + "\" has no component " + typeid(T).name());
  }
  template <typename T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (!c->destroyRequested_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  /// This object first, then descendants depth-first; inactive ones skipped
  /// unless includeInactive.
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    auto all = GetComponentsInChildren<T>(includeInactive);
    return all.empty() ? nullptr : all.front();
  }
  template <typename T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(*this, includeInactive, out);
    return out;
  }
  /// This object, then its parents upward.
  template <typename T>
  T* GetComponentInParent() const {
    for (const Transform* t = transform_; t; t = t->Parent())
      if (T* c = t->sceneObject().GetComponent<T>()) return c;
    return nullptr;
  }

  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

 private:
  friend class Engine;
  friend struct EngineInternals;
  friend class Transform;

  template <typename T>
  static void CollectInChildren(const SceneObject& o, bool includeInactive, std::vector<T*>& out) {
    if (!includeInactive && !o.ActiveInHierarchy()) return;
    for (T* c : o.GetComponents<T>()) out.push_back(c);
    for (Transform* child : o.transform_->Children()) CollectInChildren<T>(child->sceneObject(), includeInactive, out);
  }

  void Attach(std::unique_ptr<Component> component, const std::type_info& type,
              std::function<std::unique_ptr<Component>(const Component&)> cloner);

  std::string tag_ = "Untagged";
  int layer_ = kDefaultLayer;
  bool activeSelf_ = true;
  bool destroyRequested_ = false;
  SceneSlot slot_ = SceneSlot::Loaded;  // meaningful on roots
  size_t storeIndex_ = 0;               // slot in the engine's object store
  std::vector<std::unique_ptr<Component>> components_;
  Transform* transform_ = nullptr;
};

}  // namespace core
