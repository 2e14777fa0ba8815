#pragma once

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"
#include "core/math/Quat.h"
#include "core/math/Vec3.h"

namespace ragdoll {

/// Keeps a prop (a weapon in a hand) at a fixed pose relative to a bone while
/// the prop's rigid body is kinematic (or while it has none). Making the body
/// dynamic lets it go: from then on physics moves it.
///
/// The prop should sit outside the rig (AttachProp puts it under the root),
/// because code that switches every body of the rig between kinematic and
/// dynamic would otherwise release it. The pose is set before each physics step
/// and after every frame's updates, so the prop's kinematic body is at most one
/// step behind the bone. A missing bone leaves the prop where it is.
class HeldProp : public core::Behaviour {
 public:
  core::Ref<core::Transform> bone;
  core::Vec3 localPosition;  // prop pose in the bone's space
  core::Quat localRotation;

  /// True while the prop follows the bone.
  bool Holding() const;

  void FixedUpdate() override { Follow(); }
  void LateUpdate() override { Follow(); }
  void OnCloned(const core::CloneMap& map) override { bone = map.Remap(bone); }

 private:
  void Follow();
};

}  // namespace ragdoll
