#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/engine/Object.h"
#include "core/engine/SceneObject.h"
#include "core/math/Quat.h"
#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Material.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "platform/ragdoll/HeldProp.h"
#include "platform/ragdoll/Humanoid.h"
#include "platform/ragdoll/RagdollDriver.h"

namespace ragdoll {

/// How BuildRagdoll dresses the body.
struct RagdollOptions {
  core::Quat rotation;            // world rotation of the root; identity faces -z
  bool skinnedBody = true;        // add the visible skinned body below the root
  std::string bodyName = "Body";  // its object's name ("human" for the enemy's cut target)
  /// Mesh of the skinned body; null builds one from meshOptions. One mesh may be
  /// shared by several bodies (renderers never write to it).
  std::shared_ptr<core::MeshData> mesh;
  HumanoidMeshOptions meshOptions;
  std::vector<std::shared_ptr<core::Material>> materials;  // of the skinned body
  /// The move point: with the push of the match (about 100 units of impulse per
  /// second of stroke) these give a top speed of 100 / (mass x drag), about
  /// 1.7 units per second, reached in a fraction of a second.
  float movePointMass = 10.0f;
  float movePointDrag = 6.0f;
  /// Layer of the rig and the bone objects (their capsules). A scene that wraps
  /// the body in a baked trigger mesh should keep the body's own capsules out of
  /// it with Physics::IgnoreLayerCollision: a capsule inside a triangle mesh is
  /// tested against its triangles every step.
  int boneLayer = core::kDefaultLayer;
};

/// The objects of one built humanoid. Every handle stops resolving when the
/// root is destroyed.
struct Ragdoll {
  core::Ref<core::SceneObject> root;  // "<who> Root"
  core::Ref<core::SceneObject> rig;   // "<who> Root/Dollrig"
  /// One object per entry of HumanoidBones(), same order, each a direct child of
  /// the rig named after its bone ("<who> Root/Dollrig/Pelvis").
  std::vector<core::Ref<core::SceneObject>> bones;
  core::Ref<core::SkinnedMeshRenderer> body;  // the visible body; null without one
  /// "<who> Root/MovePoint": a rigid body without colliders (it touches
  /// nothing) at the pelvis, which the driver makes the body follow.
  core::Ref<core::SceneObject> movePoint;
  core::Ref<RagdollDriver> driver;  // on the rig

  /// The bone object named `name`; throws std::invalid_argument for an unknown name.
  core::SceneObject& Bone(const std::string& name) const;
  /// Transforms of the bone objects in HumanoidBones() order, as a skinned
  /// renderer's bone list.
  std::vector<core::Ref<core::Transform>> BoneTransforms() const;
  /// The move point's rigid body.
  core::Rigidbody& MovePointBody() const;
};

/// Builds a standing active ragdoll for `who` ("player", "enemy") with its
/// feet at `position`:
///
///   "<who> Root"            at position, options.rotation
///     "Dollrig"             the rig, carrying the RagdollDriver
///       "Pelvis", "Chest", ...   one object per bone, in rest pose, each with a
///                                Rigidbody (the bone's mass) and a CapsuleCollider
///     "MovePoint"           the move point (Rigidbody, no collider)
///     options.bodyName      the skinned body (when options.skinnedBody)
///
/// Every rigid body of the humanoid itself is on the rig's descendants, so
/// turning them all kinematic freezes it; the move point is outside the rig.
/// Each bone but the pelvis is jointed to its parent bone at its head: cone-twist
/// joints at the spine, neck, shoulders and hips, hinges about the body's
/// left-right axis at the elbows (bending forward) and knees (bending back).
///
/// A bone object's rest pose is its bone's bind pose: positioned at the bone's
/// head in the root's frame and unrotated relative to the root, so a skinned
/// body whose object sits at the root's pose draws exactly its mesh until the
/// bones move. The bones are siblings rather than a chain because each one's
/// physics body writes its own world pose. Cost: the mesh build when no mesh
/// is given (a few thousand triangles), eleven bodies and ten joints.
Ragdoll BuildRagdoll(const std::string& who, core::Vec3 position, const RagdollOptions& options = {});

/// Adds to `object` a SkinnedMeshRenderer drawing `mesh` (skinned on
/// HumanoidBones(), with its bind poses) on the bones of `doll`, with
/// `doll.bones[Pelvis]` as root bone. Place `object` at the root's pose (for
/// example as a child of the root with an identity local pose) for the bake
/// space to be the body's own. Throws std::invalid_argument when the mesh's
/// bind poses are not one per bone. Returns the renderer.
core::SkinnedMeshRenderer& AddSkinnedBody(core::SceneObject& object, const Ragdoll& doll,
                                          std::shared_ptr<core::MeshData> mesh,
                                          std::vector<std::shared_ptr<core::Material>> materials = {});

/// Puts `prop` in the hand: keeps it at its current pose relative to the bone
/// named `boneName` with a HeldProp, and parents it under the root (keeping its
/// world pose), outside the rig, so freezing and releasing the rig's bodies
/// leave it held. Give the prop a kinematic Rigidbody for it to be held until
/// its body is made dynamic. Throws std::invalid_argument for an unknown bone.
HeldProp& AttachProp(const Ragdoll& doll, const std::string& boneName, core::SceneObject& prop);

}  // namespace ragdoll
