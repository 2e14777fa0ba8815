#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace core {

struct EngineInternals;

/// Thrown when a handle to a destroyed object is used.
class MissingReferenceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Shared by an object and its handles; `alive` turns false when the object is destroyed.
struct LifeToken {
  bool alive = true;
};

/// Base of scene objects, components and named engine things. Not copyable as a
/// whole identity: a copy gets a fresh liveness token.
class Object {
 public:
  Object() = default;
  explicit Object(std::string name) : name_(std::move(name)) {}
  Object(const Object& other) : name_(other.name_) {}
  Object& operator=(const Object& other) {
    name_ = other.name_;
    return *this;
  }
  virtual ~Object() { token_->alive = false; }

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  /// True until the object is destroyed (its handles then stop resolving).
  bool Alive() const { return token_->alive; }
  const std::shared_ptr<LifeToken>& Token() const { return token_; }
  /// Unique for the life of the process.
  int InstanceId() const { return instanceId_; }

 private:
  friend struct EngineInternals;

  static int NextInstanceId() {
    static int next = 1;
    return next++;
  }

  std::string name_;
  std::shared_ptr<LifeToken> token_ = std::make_shared<LifeToken>();
  int instanceId_ = NextInstanceId();
  // Game time of a scheduled Destroy (the earliest request); negative when none.
  // A copy starts unscheduled: the copy constructor leaves it at its default.
  double destroyDue_ = -1.0;
};

/// Weak, copyable handle to an Object-derived T. Converts to false once the
/// object is destroyed; dereferencing a dead or empty handle throws
/// MissingReferenceError. Main thread only.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : ptr_(object), token_(object ? object->Token() : nullptr) {}
  Ref(T& object) : ptr_(&object), token_(object.Token()) {}
  template <typename U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
      : ptr_(other.GetUnchecked()), token_(other.TokenPtr()) {}

  bool Valid() const { return token_ && token_->alive; }
  explicit operator bool() const { return Valid(); }

  T* Get() const {
    if (!Valid())
      throw MissingReferenceError(token_ ? std::string("The object of type ") + typeid(T).name() +
                                               " has been destroyed but is still being accessed."
                                         : std::string("The reference to an object of type ") + typeid(T).name() +
                                               " was never assigned.");
    return ptr_;
  }
  /// Null when the object is gone.
  T* TryGet() const { return Valid() ? ptr_ : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }

  /// Raw pointer even if dead (for identity comparisons only).
  T* GetUnchecked() const { return ptr_; }
  const std::shared_ptr<LifeToken>& TokenPtr() const { return token_; }

  template <typename U>
  bool operator==(const Ref<U>& o) const {
    return static_cast<const void*>(TryGet()) == static_cast<const void*>(o.TryGet());
  }
  bool operator==(std::nullptr_t) const { return !Valid(); }
  bool operator==(const T* p) const { return TryGet() == p; }

  void Reset() {
    ptr_ = nullptr;
    token_.reset();
  }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<LifeToken> token_;
};

}  // namespace core
