#pragma once

#include <string_view>
#include <vector>

#include "core/engine/Component.h"
#include "core/math/Mat4.h"
#include "core/math/Quat.h"
#include "core/math/Vec3.h"

namespace core {

enum class Space { World, Self };

/// Position, rotation and scale of a SceneObject relative to its parent, and
/// the hierarchy (parent and ordered children). World values are derived by
/// walking up the parents (cost: depth of the object).
///
/// Taking a child off its parent is O(1) amortised: its slot in the parent's
/// list is emptied and the list is squeezed on its next read, or once it holds
/// as many empty slots as children. Readers never see an empty slot, so a
/// child destroyed earlier in a frame is gone for every later hook at once.
class Transform final : public Component {
 public:
  Transform() = default;
  Transform(const Transform& o)
      : Component(o), localPosition_(o.localPosition_), localRotation_(o.localRotation_), localScale_(o.localScale_) {}
  ~Transform() override;

  Vec3 LocalPosition() const { return localPosition_; }
  void SetLocalPosition(Vec3 p) { localPosition_ = p; }
  Quat LocalRotation() const { return localRotation_; }
  void SetLocalRotation(Quat r) { localRotation_ = r.Normalized(); }
  Vec3 LocalScale() const { return localScale_; }
  void SetLocalScale(Vec3 s) { localScale_ = s; }
  Vec3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
  void SetLocalEulerAngles(Vec3 e) { SetLocalRotation(Quat::Euler(e)); }

  Vec3 Position() const;
  void SetPosition(Vec3 p);
  Quat Rotation() const;
  void SetRotation(Quat r);
  Vec3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(Vec3 e) { SetRotation(Quat::Euler(e)); }
  /// Product of the local scales up the hierarchy (exact without rotated, skewed parents).
  Vec3 LossyScale() const;
  /// Sets position and rotation at once (world space).
  void SetPositionAndRotation(Vec3 p, Quat r);

  Vec3 Right() const { return Rotation() * Vec3::Right(); }
  Vec3 Up() const { return Rotation() * Vec3::Up(); }
  Vec3 Forward() const { return Rotation() * Vec3::Forward(); }
  /// Turns the object so that its up (or forward) axis points along v.
  void SetUp(Vec3 v) { SetRotation(Quat::FromToRotation(Vec3::Up(), v)); }
  void SetForward(Vec3 v) { SetRotation(Quat::LookRotation(v)); }

  Mat4 LocalMatrix() const { return Mat4::TRS(localPosition_, localRotation_, localScale_); }
  Mat4 LocalToWorldMatrix() const;
  Mat4 WorldToLocalMatrix() const { return LocalToWorldMatrix().Inverse(); }
  Vec3 TransformPoint(Vec3 p) const { return LocalToWorldMatrix().MultiplyPoint3x4(p); }
  Vec3 InverseTransformPoint(Vec3 p) const { return WorldToLocalMatrix().MultiplyPoint3x4(p); }
  /// Rotation only.
  Vec3 TransformDirection(Vec3 d) const { return Rotation() * d; }
  Vec3 InverseTransformDirection(Vec3 d) const { return Quat::Inverse(Rotation()) * d; }
  /// Rotation and scale.
  Vec3 TransformVector(Vec3 v) const { return LocalToWorldMatrix().MultiplyVector(v); }
  Vec3 InverseTransformVector(Vec3 v) const { return WorldToLocalMatrix().MultiplyVector(v); }

  void Translate(Vec3 delta, Space space = Space::Self);
  void Rotate(Vec3 eulerDegrees, Space space = Space::Self);
  void RotateAround(Vec3 point, Vec3 axis, float degrees);
  /// Points the forward axis at `target` with the given up.
  void LookAt(Vec3 target, Vec3 up = Vec3::Up());

  Transform* Parent() const { return parent_; }
  /// Reparents; with keepWorld the world pose stays, else the local values stay.
  /// A null parent makes this a root. Parenting under a descendant throws.
  void SetParent(Transform* parent, bool keepWorld = true);
  Transform& Root();
  int ChildCount() const { return static_cast<int>(children_.size() - holes_); }
  Transform& GetChild(int index) const;
  /// In order; O(children) when children were removed since the last read, else O(1).
  const std::vector<Transform*>& Children() const {
    Squeeze();
    return children_;
  }
  /// O(1), plus squeezing the parent's list as Children() does.
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  bool IsChildOf(const Transform& other) const;
  /// Child by name or slash path below this transform ("Arm/Hand"), active or
  /// not; null when absent.
  Transform* Find(std::string_view path) const;
  /// Depth-first search of all descendants by name; null when absent.
  Transform* FindDeep(std::string_view name) const;
  void DetachChildren();

 private:
  friend class Engine;
  friend struct EngineInternals;
  friend class SceneObject;
  void AddChild(Transform* child);
  void RemoveChild(Transform* child);
  // Drops the emptied slots and renumbers the children (a read may do it, hence const).
  void Squeeze() const;
  void Renumber(size_t from) const;

  Vec3 localPosition_;
  Quat localRotation_;
  Vec3 localScale_ = Vec3::One();
  Transform* parent_ = nullptr;
  mutable std::vector<Transform*> children_;  // null where a child was taken off
  mutable size_t holes_ = 0;                  // null entries in children_
  size_t siblingSlot_ = 0;                    // index in the parent's children_
};

}  // namespace core
