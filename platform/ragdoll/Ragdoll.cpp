/*
 * Assembles a physics-driven humanoid from the bone table, then hands back handles for dressing it
 * and putting props in its hands. The order of HumanoidBones() ties the pieces together: bone
 * objects, bodies, muscles and mesh bind poses share its indices, while joint set-ups are matched
 * by name. Building runs from objects and bodies to joints, then the move point, then the driver's
 * muscles, since each stage reads what the earlier ones placed. The skinned body comes last and
 * needs the finished bone list.
 */
#include "platform/ragdoll/Ragdoll.h"

#include <cassert>
#include <cmath>
#include <stdexcept>

#include "core/engine/Engine.h"
#include "core/physics/CapsuleCollider.h"
#include "core/physics/ConeTwistJoint.h"
#include "core/physics/HingeJoint.h"

namespace ragdoll {

namespace {

// How each bone hangs on its parent, and how hard the driver holds it. Axes
// are the rig's (x across the body, y up, z backwards: the body faces -z).
struct BoneSetup {
  const char* name;
  // Selects the fields AddJoint reads: true takes axis and hingeLimits, false takes axis,
  // swingAxis and the three cone limits. The pelvis has no parent, so of its row just the two
  // weights are used.
  bool hinge;
  core::Vec3 axis;              // twist axis (cone-twist) or hinge axis
  core::Vec3 swingAxis;         // cone-twist: first swing axis
  float swing1, swing2, twist;  // cone-twist limits, degrees
  core::JointLimits hingeLimits;
  // Only the pelvis and chest have a non-zero pin weight below, so limbs and head are drawn along
  // through their joints while their muscles turn them.
  float pinWeight, muscleWeight;
};

// Hinges turn right-handed about +x: a positive angle swings a hanging part's
// end forward (-z). Elbows bend forward, knees back; each keeps a few degrees
// of slack past straight so the rest pose is not pressed against its limit.
const BoneSetup kSetups[] = {
    {"Pelvis", false, {}, {}, 0, 0, 0, {}, 1.0f, 1.0f},
    {"Chest", false, {0, 1, 0}, {1, 0, 0}, 25, 20, 20, {}, 0.5f, 1.0f},
    {"Head", false, {0, 1, 0}, {1, 0, 0}, 35, 30, 45, {}, 0.0f, 0.6f},
    {"UpperArm.L", false, {0, -1, 0}, {1, 0, 0}, 80, 70, 45, {}, 0.0f, 0.5f},
    {"LowerArm.L", true, {1, 0, 0}, {}, 0, 0, 0, {-5, 140}, 0.0f, 0.4f},
    {"UpperArm.R", false, {0, -1, 0}, {1, 0, 0}, 80, 70, 45, {}, 0.0f, 0.5f},
    {"LowerArm.R", true, {1, 0, 0}, {}, 0, 0, 0, {-5, 140}, 0.0f, 0.4f},
    {"UpperLeg.L", false, {0, -1, 0}, {1, 0, 0}, 60, 30, 20, {}, 0.0f, 0.6f},
    {"LowerLeg.L", true, {1, 0, 0}, {}, 0, 0, 0, {-140, 5}, 0.0f, 0.5f},
    {"UpperLeg.R", false, {0, -1, 0}, {1, 0, 0}, 60, 30, 20, {}, 0.0f, 0.6f},
    {"LowerLeg.R", true, {1, 0, 0}, {}, 0, 0, 0, {-140, 5}, 0.0f, 0.5f},
};

// Matching by name lets kSetups be ordered independently of the bone table. With asserts compiled
// out, an unmatched name gets the pelvis row.
const BoneSetup& SetupOf(const std::string& name) {
  for (const BoneSetup& s : kSetups)
    if (name == s.name) return s;
  assert(false && "ragdoll: a bone of the rig table without a joint set-up");
  return kSetups[0];
}

// The bone's capsule along its dominant axis, from head to tail (the head a
// round capsule around its middle, as the mesh draws it).
void AddCapsule(core::SceneObject& obj, const HumanoidBone& bone) {
  const core::Vec3 d = bone.tail - bone.head;
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  auto& capsule = obj.AddComponent<core::CapsuleCollider>();
  // Ties favour y, then x; a bone of zero length therefore gets y.
  capsule.SetDirection(ay >= ax && ay >= az ? 1 : (ax >= az ? 0 : 2));
  capsule.SetRadius(bone.radius);
  const bool head = bone.name == "Head";
  // Height includes both round caps: the pelvis spans 0.20 with radius 0.14, giving 0.48. The
  // head's 0.04 is the cylinder length BuildHumanoidMesh uses (0.02 either side of the middle),
  // giving 0.26.
  capsule.SetHeight(head ? 2.0f * bone.radius + 0.04f : d.Magnitude() + 2.0f * bone.radius);
  // The object's origin is the bone's head, so half of d is the middle of the part; for an upper
  // arm that is (0, -0.14, 0).
  capsule.SetCenter(d * 0.5f);
}

void AddJoint(core::SceneObject& obj, core::Rigidbody& parent, const BoneSetup& s) {
  if (s.hinge) {
    auto& hinge = obj.AddComponent<core::HingeJoint>();
    hinge.SetAxis(s.axis);
    hinge.SetUseLimits(true);
    hinge.SetLimits(s.hingeLimits);
    hinge.SetConnectedBody(&parent);
  } else {
    auto& cone = obj.AddComponent<core::ConeTwistJoint>();
    cone.SetAxis(s.axis);
    cone.SetSwingAxis(s.swingAxis);
    cone.SetSwing1Limit(s.swing1);
    cone.SetSwing2Limit(s.swing2);
    cone.SetTwistLimit(s.twist);
    cone.SetConnectedBody(&parent);
  }
}

}  // namespace

core::SceneObject& Ragdoll::Bone(const std::string& name) const {
  const int index = HumanoidBoneIndex(name);
  // The size check also makes a default-constructed Ragdoll, whose list is empty, throw for a
  // valid name.
  if (index < 0 || static_cast<size_t>(index) >= bones.size())
    throw std::invalid_argument("Ragdoll::Bone: no bone \"" + name + "\"");
  return *bones[static_cast<size_t>(index)];
}

// The order must stay that of the table, because the mesh's skin weights store indices into it.
std::vector<core::Ref<core::Transform>> Ragdoll::BoneTransforms() const {
  std::vector<core::Ref<core::Transform>> out;
  out.reserve(bones.size());
  for (const auto& bone : bones) out.emplace_back(&bone->transform());
  return out;
}

core::Rigidbody& Ragdoll::MovePointBody() const { return *movePoint->GetComponent<core::Rigidbody>(); }

Ragdoll BuildRagdoll(const std::string& who, core::Vec3 position, const RagdollOptions& options) {
  Ragdoll doll;
  core::SceneObject& root = core::CreateObject(who + " Root");
  // The root is posed before anything hangs below it, because the move point and the muscles later
  // read world poses.
  root.transform().SetPositionAndRotation(position, options.rotation);
  doll.root = &root;
  core::SceneObject& rig = core::CreateObject("Dollrig", &root.transform());
  rig.SetLayer(options.boneLayer);
  doll.rig = &rig;

  const auto& table = HumanoidBones();
  doll.bones.reserve(table.size());
  std::vector<core::Rigidbody*> bodies;
  for (const HumanoidBone& bone : table) {
    core::SceneObject& obj = core::CreateObject(bone.name, &rig.transform());
    obj.transform().SetLocalPosition(bone.head);
    obj.SetLayer(options.boneLayer);
    AddCapsule(obj, bone);
    auto& body = obj.AddComponent<core::Rigidbody>();
    body.SetMass(bone.mass);
    doll.bones.emplace_back(&obj);
    bodies.push_back(&body);
  }
  // Joints after every body exists: each takes the rest pose as its own.
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].parent >= 0)
      AddJoint(*doll.bones[i], *bodies[static_cast<size_t>(table[i].parent)], SetupOf(table[i].name));

  core::SceneObject& point = core::CreateObject("MovePoint", &root.transform());
  // The first bone is the pelvis, so its target offset from the move point starts at zero.
  point.transform().SetPosition(doll.bones.front()->transform().Position());
  auto& pointBody = point.AddComponent<core::Rigidbody>();
  pointBody.SetMass(options.movePointMass);
  pointBody.SetDrag(options.movePointDrag);
  doll.movePoint = &point;

  auto& driver = rig.AddComponent<RagdollDriver>();
  driver.movePoint = &pointBody;
  // Must precede AddMuscle, which records rest poses in this frame; recorded under another facing,
  // the targets would not match the built pose.
  driver.facing = options.rotation;
  for (size_t i = 0; i < table.size(); ++i) {
    const BoneSetup& s = SetupOf(table[i].name);
    driver.AddMuscle(*bodies[i], s.pinWeight, s.muscleWeight);
  }
  doll.driver = &driver;

  if (options.skinnedBody) {
    // No local pose is set, leaving the body at the root's pose as AddSkinnedBody asks.
    core::SceneObject& body = core::CreateObject(options.bodyName, &root.transform());
    doll.body = &AddSkinnedBody(body, doll, options.mesh ? options.mesh : BuildHumanoidMesh(options.meshOptions),
                                options.materials);
  }
  return doll;
}

HeldProp& AttachProp(const Ragdoll& doll, const std::string& boneName, core::SceneObject& prop) {
  // Looked up first, so an unknown bone throws before the prop is reparented or given a component.
  const core::Transform& bone = doll.Bone(boneName).transform();
  prop.transform().SetParent(&doll.root->transform(), true);
  auto& held = prop.AddComponent<HeldProp>();
  held.bone = &doll.Bone(boneName).transform();
  held.localPosition = bone.InverseTransformPoint(prop.transform().Position());
  // Chosen so that bone rotation times localRotation gives back the prop's rotation: with the bone
  // at 30 degrees about y and the prop at 90, it holds 60.
  held.localRotation = core::Quat::Inverse(bone.Rotation()) * prop.transform().Rotation();
  return held;
}

core::SkinnedMeshRenderer& AddSkinnedBody(core::SceneObject& object, const Ragdoll& doll,
                                          std::shared_ptr<core::MeshData> mesh,
                                          std::vector<std::shared_ptr<core::Material>> materials) {
  // A null mesh is rejected too, and before the renderer is added, so a throw leaves the object
  // unchanged. Only the number of bind poses is checked; their order is up to the caller.
  if (!mesh || mesh->bindposes.size() != doll.bones.size())
    throw std::invalid_argument("AddSkinnedBody: the mesh needs one bind pose per humanoid bone");
  auto& renderer = object.AddComponent<core::SkinnedMeshRenderer>();
  renderer.SetSharedMesh(std::move(mesh));
  renderer.SetBones(doll.BoneTransforms());
  renderer.SetRootBone(&doll.bones.front()->transform());
  renderer.SetSharedMaterials(std::move(materials));
  return renderer;
}

}  // namespace ragdoll
