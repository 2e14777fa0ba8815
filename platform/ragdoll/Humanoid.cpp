#include "platform/ragdoll/Humanoid.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/math/Mat4.h"
#include "core/math/Mathf.h"

namespace ragdoll {

using core::Vec2;
using core::Vec3;

const std::vector<HumanoidBone>& HumanoidBones() {
  // Pelvis and chest share the torso; arms hang beside it, legs below.
  static const std::vector<HumanoidBone> bones = {
      {"Pelvis", -1, {0, 0.95f, 0}, {0, 1.15f, 0}, 0.14f, 10.0f},
      {"Chest", 0, {0, 1.15f, 0}, {0, 1.47f, 0}, 0.15f, 12.0f},
      {"Head", 1, {0, 1.50f, 0}, {0, 1.75f, 0}, 0.11f, 5.0f},
      {"UpperArm.L", 1, {-0.24f, 1.42f, 0}, {-0.24f, 1.14f, 0}, 0.05f, 2.0f},
      {"LowerArm.L", 3, {-0.24f, 1.14f, 0}, {-0.24f, 0.86f, 0}, 0.045f, 1.5f},
      {"UpperArm.R", 1, {0.24f, 1.42f, 0}, {0.24f, 1.14f, 0}, 0.05f, 2.0f},
      {"LowerArm.R", 5, {0.24f, 1.14f, 0}, {0.24f, 0.86f, 0}, 0.045f, 1.5f},
      {"UpperLeg.L", 0, {-0.09f, 0.92f, 0}, {-0.09f, 0.50f, 0}, 0.07f, 7.0f},
      {"LowerLeg.L", 7, {-0.09f, 0.50f, 0}, {-0.09f, 0.06f, 0}, 0.055f, 4.0f},
      {"UpperLeg.R", 0, {0.09f, 0.92f, 0}, {0.09f, 0.50f, 0}, 0.07f, 7.0f},
      {"LowerLeg.R", 9, {0.09f, 0.50f, 0}, {0.09f, 0.06f, 0}, 0.055f, 4.0f},
  };
  return bones;
}

int HumanoidBoneIndex(const std::string& name) {
  const auto& bones = HumanoidBones();
  for (size_t i = 0; i < bones.size(); ++i)
    if (bones[i].name == name) return static_cast<int>(i);
  return -1;
}

namespace {

float DistanceToSegment(Vec3 p, Vec3 a, Vec3 b) {
  const Vec3 ab = b - a;
  const float len2 = ab.SqrMagnitude();
  // Clamping makes points past either end measure to that end; a segment of zero length measures
  // to a instead of dividing by zero.
  const float t = len2 > 0.0f ? core::Mathf::Clamp01(Vec3::Dot(p - a, ab) / len2) : 0.0f;
  return (p - (a + ab * t)).Magnitude();
}

// A vertex follows its own part's bone, blended with a parent or child only
// within `blend` of the joint they share. A relative is measured from that
// joint, not from its whole segment: the arms run beside the torso, and
// torso vertices weighted by nearness to the arm segments followed a
// swinging arm out of the body.
core::SkinWeight WeightsAt(Vec3 p, int ownBone, float blend) {
  const auto& bones = HumanoidBones();
  const HumanoidBone& own = bones[static_cast<size_t>(ownBone)];
  const float ownDistance = DistanceToSegment(p, own.head, own.tail);
  std::vector<std::pair<float, int>> picked{{1.0f, ownBone}};
  for (size_t i = 0; i < bones.size(); ++i) {
    const int b = static_cast<int>(i);
    if (b == ownBone) continue;
    Vec3 joint;
    if (bones[i].parent == ownBone)
      joint = bones[i].head;
    else if (own.parent == b)
      joint = own.head;
    else
      continue;
    // Only a joint inside this part joins it to the relative: the shoulders
    // lie outside the torso, whose flanks then never follow an arm.
    if (DistanceToSegment(joint, own.head, own.tail) > own.radius) continue;
    // At most an even share with the own bone, where the vertex is as near
    // the joint as it is to its own bone.
    float w = 1.0f - std::max(0.0f, (p - joint).Magnitude() - ownDistance) / blend;
    if (w <= 0.0f) continue;
    picked.emplace_back(w * w, b);
  }
  std::sort(picked.begin() + 1, picked.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  if (picked.size() > 4) picked.resize(4);
  float sum = 0.0f;
  for (const auto& [w, b] : picked) sum += w;
  core::SkinWeight sw;
  for (size_t i = 0; i < picked.size(); ++i) {
    sw.boneIndex[i] = picked[i].second;
    sw.weight[i] = picked[i].first / sum;
  }
  return sw;
}

// A capsule from a to b (radius r) as a closed shell: a pole vertex at each end,
// hemispherical caps and a cylinder between, appended to `mesh`.
void AddCapsule(core::MeshData& mesh, std::vector<int32_t>& tris, Vec3 a, Vec3 b, float r, int bone,
                const HumanoidMeshOptions& opt, float vOffset) {
  const Vec3 axis = (b - a).Normalized();
  // The helper direction must not be nearly parallel to the axis, or the cross product would
  // shrink toward zero and leave no usable side.
  Vec3 side = std::fabs(axis.y) < 0.9f ? Vec3::Cross(axis, Vec3::Up()) : Vec3::Cross(axis, Vec3::Right());
  side.Normalize();
  const Vec3 side2 = Vec3::Cross(axis, side);
  const int capRings = std::max(2, opt.rings / 3);
  // Rings from the pole at a to the pole at b: cap at a, cylinder, cap at b.
  struct RingSpec {
    Vec3 centre;
    float radius;
    float axial;  // normal's component along the axis
  };
  std::vector<RingSpec> ringSpecs;
  // Starts at 1 because the pole is a single vertex of its own. With three cap rings phi is 30, 60
  // and 90 degrees, so the last ring has the full radius and is centred on a.
  for (int i = 1; i <= capRings; ++i) {
    const float phi = core::Mathf::PI * 0.5f * static_cast<float>(i) / static_cast<float>(capRings);
    ringSpecs.push_back({a - axis * (r * std::cos(phi)), r * std::sin(phi), -std::cos(phi)});
  }
  // Interior rings only, because the caps already supply the rings at a and b. The defaults give 3
  // + 9 + 3 = 15 rings, hence 15 x 20 + 2 = 302 vertices per part.
  for (int i = 1; i < opt.rings; ++i)
    ringSpecs.push_back({Vec3::Lerp(a, b, static_cast<float>(i) / static_cast<float>(opt.rings)), r, 0.0f});
  for (int i = capRings; i >= 1; --i) {
    const float phi = core::Mathf::PI * 0.5f * static_cast<float>(i) / static_cast<float>(capRings);
    ringSpecs.push_back({b + axis * (r * std::cos(phi)), r * std::sin(phi), std::cos(phi)});
  }
  const float totalRings = static_cast<float>(ringSpecs.size() + 1);
  auto addVertex = [&](Vec3 p, Vec3 n, Vec2 uv) {
    mesh.vertices.push_back(p);
    mesh.normals.push_back(n.Normalized());
    mesh.uv.push_back(uv);
    mesh.boneWeights.push_back(WeightsAt(p, bone, opt.blend));
    return static_cast<int32_t>(mesh.vertices.size() - 1);
  };
  const int32_t poleA = addVertex(a - axis * r, -axis, {0.5f, vOffset});
  std::vector<int32_t> ringStart;
  for (size_t ri = 0; ri < ringSpecs.size(); ++ri) {
    const RingSpec& rs = ringSpecs[ri];
    ringStart.push_back(static_cast<int32_t>(mesh.vertices.size()));
    const float v = vOffset + 0.1f * static_cast<float>(ri + 1) / totalRings;
    for (int s = 0; s < opt.sides; ++s) {
      const float theta = 2.0f * core::Mathf::PI * static_cast<float>(s) / static_cast<float>(opt.sides);
      const Vec3 radial = side * std::cos(theta) + side2 * std::sin(theta);
      // Completes the normal to unit length; the max keeps rounding from putting a negative number
      // under the root.
      const float radialShare = std::sqrt(std::max(0.0f, 1.0f - rs.axial * rs.axial));
      addVertex(rs.centre + radial * rs.radius, radial * radialShare + axis * rs.axial,
                {static_cast<float>(s) / static_cast<float>(opt.sides), v});
    }
  }
  const int32_t poleB = addVertex(b + axis * r, axis, {0.5f, vOffset + 0.1f});
  const int32_t sides = opt.sides;
  // Outward winding: counter-clockwise seen from outside.
  for (int32_t s = 0; s < sides; ++s) {
    // Wraps the last side back to the first, which closes the ring without a duplicate column of
    // vertices.
    const int32_t s1 = (s + 1) % sides;
    tris.insert(tris.end(), {poleA, ringStart.front() + s1, ringStart.front() + s});
  }
  for (size_t ri = 0; ri + 1 < ringStart.size(); ++ri) {
    const int32_t r0 = ringStart[ri], r1 = ringStart[ri + 1];
    for (int32_t s = 0; s < sides; ++s) {
      const int32_t s1 = (s + 1) % sides;
      tris.insert(tris.end(), {r0 + s, r0 + s1, r1 + s});
      tris.insert(tris.end(), {r0 + s1, r1 + s1, r1 + s});
    }
  }
  for (int32_t s = 0; s < sides; ++s) {
    const int32_t s1 = (s + 1) % sides;
    tris.insert(tris.end(), {poleB, ringStart.back() + s, ringStart.back() + s1});
  }
}

}  // namespace

std::shared_ptr<core::MeshData> BuildHumanoidMesh(const HumanoidMeshOptions& options) {
  auto mesh = std::make_shared<core::MeshData>("Humanoid");
  std::vector<int32_t> tris;
  const auto& bones = HumanoidBones();
  for (size_t i = 0; i < bones.size(); ++i) {
    const HumanoidBone& b = bones[i];
    if (b.name == "Head") {
      // A round head: a capsule whose cylinder is short.
      const Vec3 mid = (b.head + b.tail) * 0.5f;
      // The cylinder is 0.04 long, so the head measures 0.04 + 2 x 0.11 = 0.26 from pole to pole.
      // The head's collider in Ragdoll.cpp uses the same 0.04; change both together.
      AddCapsule(*mesh, tris, mid - Vec3(0, 0.02f, 0), mid + Vec3(0, 0.02f, 0), b.radius, static_cast<int>(i), options,
                 0.1f * static_cast<float>(i));
    } else {
      AddCapsule(*mesh, tris, b.head, b.tail, b.radius, static_cast<int>(i), options,
                 0.1f * static_cast<float>(i) / 1.1f);
    }
  }
  mesh->SetTriangles(std::move(tris), 0);
  mesh->bindposes.reserve(bones.size());
  // Bones are unrotated in the bind pose, so a translation is the whole bind matrix; the pelvis,
  // for example, gets a shift of -0.95 in y.
  for (const HumanoidBone& b : bones) mesh->bindposes.push_back(core::Mat4::Translate(b.head).Inverse());
  mesh->RecalculateBounds();
  return mesh;
}

}  // namespace ragdoll
