/*
 * Stores each pose relative to the parent and derives world values by walking up the parent chain,
 * with nothing cached. World setters convert back through the parent's inverse, so they depend on
 * the ancestors' current pose. The child list may contain null holes left by removals; code that
 * needs dense indices calls Squeeze first, while the searches step over the holes. SetParent is
 * where links change, and it reports activation changes to Engine.
 */
#include "core/engine/Transform.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"

namespace core {

Transform::~Transform() = default;

Mat4 Transform::LocalToWorldMatrix() const {
  Mat4 m = LocalMatrix();
  // Each ancestor multiplies from the left, so the child's own matrix is applied to a point first.
  for (const Transform* p = parent_; p; p = p->parent_) m = p->LocalMatrix() * m;
  return m;
}

Vec3 Transform::Position() const {
  return parent_ ? parent_->LocalToWorldMatrix().MultiplyPoint3x4(localPosition_) : localPosition_;
}

void Transform::SetPosition(Vec3 p) {
  localPosition_ = parent_ ? parent_->WorldToLocalMatrix().MultiplyPoint3x4(p) : p;
}

Quat Transform::Rotation() const {
  Quat r = localRotation_;
  for (const Transform* p = parent_; p; p = p->parent_) r = p->localRotation_ * r;
  return r;
}

void Transform::SetRotation(Quat r) {
  // World rotation is parent times local, so local is the parent's inverse times world.
  // Normalizing stops rounding drift from building up.
  localRotation_ = (parent_ ? Quat::Inverse(parent_->Rotation()) * r : r).Normalized();
}

Vec3 Transform::LossyScale() const {
  Vec3 s = localScale_;
  for (const Transform* p = parent_; p; p = p->parent_) s = Vec3::Scale(s, p->localScale_);
  return s;
}

void Transform::SetPositionAndRotation(Vec3 p, Quat r) {
  SetPosition(p);
  SetRotation(r);
}

void Transform::Translate(Vec3 delta, Space space) {
  SetPosition(Position() + (space == Space::Self ? TransformDirection(delta) : delta));
}

void Transform::Rotate(Vec3 eulerDegrees, Space space) {
  const Quat q = Quat::Euler(eulerDegrees);
  // Multiplying on the right turns about the object's own axes, on the left about the world axes.
  if (space == Space::Self)
    SetLocalRotation(localRotation_ * q);
  else
    SetRotation(q * Rotation());
}

void Transform::RotateAround(Vec3 point, Vec3 axis, float degrees) {
  const Quat q = Quat::AngleAxis(degrees, axis);
  SetPosition(point + q * (Position() - point));
  SetRotation(q * Rotation());
}

void Transform::LookAt(Vec3 target, Vec3 up) {
  const Vec3 d = target - Position();
  // A target at the object's own position gives no direction, so the rotation is kept.
  if (d.SqrMagnitude() > 0.0f) SetRotation(Quat::LookRotation(d, up));
}

void Transform::AddChild(Transform* child) {
  child->siblingSlot_ = children_.size();
  children_.push_back(child);
}

// Finds the child through its stored slot instead of searching, and ignores a child that is not at
// that slot. With four children, removing the first leaves one hole (2 < 4, no squeeze); removing
// the second makes two (4 >= 4), and the list is squeezed to two entries.
void Transform::RemoveChild(Transform* child) {
  const size_t i = child->siblingSlot_;
  if (i >= children_.size() || children_[i] != child) return;
  if (i + 1 == children_.size()) {
    children_.pop_back();
  } else {
    children_[i] = nullptr;
    ++holes_;
  }
  // Squeezing once the holes match the children keeps a run of removals linear.
  if (holes_ > 0 && holes_ * 2 >= children_.size()) Squeeze();
}

void Transform::Squeeze() const {
  if (holes_ == 0) return;
  std::erase(children_, nullptr);
  holes_ = 0;
  Renumber(0);
}

void Transform::Renumber(size_t from) const {
  for (size_t i = from; i < children_.size(); ++i) children_[i]->siblingSlot_ = i;
}

void Transform::SetParent(Transform* parent, bool keepWorld) {
  if (parent == parent_) return;
  // The walk starts at the new parent itself, so parenting to oneself throws too, before anything
  // has changed.
  for (const Transform* p = parent; p; p = p->parent_)
    if (p == this) throw std::invalid_argument("SetParent: \"" + sceneObject().Name() + "\" under its own descendant");
  // The world pose, slot and active state all depend on the old parent chain, so they must be read
  // before the link is cut.
  const Vec3 worldPos = Position();
  const Quat worldRot = Rotation();
  const Vec3 worldScale = LossyScale();
  const SceneSlot slot = sceneObject().Slot();
  const bool wasActive = sceneObject().ActiveInHierarchy();
  if (parent_) parent_->RemoveChild(this);
  parent_ = parent;
  if (parent_)
    parent_->AddChild(this);
  else
    sceneObject().slot_ = slot;  // a new root stays in the scene it was in
  if (keepWorld) {
    SetPosition(worldPos);
    SetRotation(worldRot);
    const Vec3 ps = parent_ ? parent_->LossyScale() : Vec3::One();
    // A parent axis scaled to zero cannot be undone, so the local scale on that axis becomes 0
    // instead of infinity.
    auto safeDiv = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };
    localScale_ = {safeDiv(worldScale.x, ps.x), safeDiv(worldScale.y, ps.y), safeDiv(worldScale.z, ps.z)};
  }
  // Moving between active and inactive parents changes the effective state without touching the
  // object's own flag. This runs last so that hooks see the final pose and parent.
  const bool isActive = sceneObject().ActiveInHierarchy();
  if (wasActive != isActive) {
    if (isActive)
      Engine::OnActivated(sceneObject());
    else
      Engine::OnDeactivated(sceneObject());
  }
}

Transform& Transform::Root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

Transform& Transform::GetChild(int index) const {
  if (index < 0 || index >= ChildCount())
    throw std::out_of_range("GetChild: \"" + sceneObject().Name() + "\" has no child " + std::to_string(index));
  Squeeze();
  return *children_[static_cast<size_t>(index)];
}

int Transform::GetSiblingIndex() const {
  if (!parent_) return 0;
  parent_->Squeeze();
  return static_cast<int>(siblingSlot_);
}

// The index counts positions after this child has been taken out, clamped to the ends. In A B C D,
// moving A to 2 gives B C A D. Only slots from the lower of the old and new positions onward need
// renumbering.
void Transform::SetSiblingIndex(int index) {
  if (!parent_) return;
  parent_->Squeeze();
  auto& c = parent_->children_;
  const size_t from = siblingSlot_;
  c.erase(c.begin() + static_cast<std::ptrdiff_t>(from));
  index = std::clamp(index, 0, static_cast<int>(c.size()));
  c.insert(c.begin() + index, this);
  parent_->Renumber(std::min(from, static_cast<size_t>(index)));
}

void Transform::SetAsLastSibling() {
  if (parent_) SetSiblingIndex(parent_->ChildCount());
}

bool Transform::IsChildOf(const Transform& other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &other) return true;
  return false;
}

// Resolves one path segment per round, taking the first matching child without backtracking to a
// later one of the same name. An empty path returns this transform.
Transform* Transform::Find(std::string_view path) const {
  const Transform* current = this;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    const Transform* next = nullptr;
    for (Transform* c : current->children_)
      if (c && !c->sceneObject().DestroyRequested() && c->sceneObject().Name() == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    current = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Transform*>(current);
}

// A child is tested before its own subtree, and that subtree before the next sibling.
Transform* Transform::FindDeep(std::string_view name) const {
  for (Transform* c : children_) {
    if (!c) continue;
    if (c->sceneObject().Name() == name) return c;
    if (Transform* t = c->FindDeep(name)) return t;
  }
  return nullptr;
}

void Transform::DetachChildren() {
  while (ChildCount() > 0) {
    // Removes holes so that back() is a real child; detaching from the end then pops the entry
    // without leaving a new one.
    Squeeze();
    children_.back()->SetParent(nullptr, true);
  }
}

}  // namespace core
