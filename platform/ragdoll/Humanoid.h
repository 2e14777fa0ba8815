#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"

namespace ragdoll {

/// One bone of the humanoid: a body part with its capsule. Bones are listed
/// parents first; the bind pose has every bone unrotated (axes = world axes).
struct HumanoidBone {
  std::string name;
  int parent = -1;       // index into the bone list, -1 for the root
  core::Vec3 head;       // joint at which the bone starts, bind pose, model space
  core::Vec3 tail;       // where the part ends (the child's joint for chains)
  float radius = 0.05f;  // capsule radius of the part
  float mass = 1.0f;     // share of the body's mass, kg
};

/// The standing humanoid: eleven parts (pelvis, chest, head, upper and lower
/// arms and legs), about 1.75 units tall, feet on y = 0, facing -z.
const std::vector<HumanoidBone>& HumanoidBones();

/// Index of a bone by name, or -1.
int HumanoidBoneIndex(const std::string& name);

/// Mesh resolution of BuildHumanoidMesh.
struct HumanoidMeshOptions {
  int sides = 20;       // vertices around each part
  int rings = 10;       // rings along each part's cylinder, plus the two caps
  float blend = 0.06f;  // width of the weight blend around each joint
};

/// A closed, skinned humanoid: one closed shell per body part (tapered
/// capsules and a head sphere), normals, UVs, four skin weights per vertex
/// blended across the joints, and one bind pose per bone (the inverse of the
/// bone's bind matrix, the renderer at the model origin). One submesh.
/// Cost: linear in sides x rings x parts.
std::shared_ptr<core::MeshData> BuildHumanoidMesh(const HumanoidMeshOptions& options = {});

}  // namespace ragdoll
