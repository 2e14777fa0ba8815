/*
 * Builds the ribbon's vertex and index buffers segment by segment and hands them to the mesh
 * filter. reset() must come first, then setVecsCount(), which sizes both buffers, then addVecs()
 * once per segment in path order, because each call leaves its end corners in keep_vecBL and
 * keep_vecBR for the next one. createAndShowMesh() numbers the slots and publishes a copy of the
 * buffers.
 */
#include "input/MeshCreateCode.h"

#include <stdexcept>
#include <string>

#include "core/engine/Transform.h"
#include "core/render/MeshFilter.h"
#include "input/LookPointCode.h"

// The counters, buffers, mesh and keep take their defaults; the copied keep corners are not read
// while keep is false.
MeshCreateCode::MeshCreateCode(const MeshCreateCode& other)
    : Behaviour(other),
      set(other.set),
      keep_vecBL(other.keep_vecBL),
      keep_vecBR(other.keep_vecBR),
      objectPointA(other.objectPointA),
      objectPointB(other.objectPointB),
      objectPointAL(other.objectPointAL),
      objectPointAR(other.objectPointAR),
      objectPointBL(other.objectPointBL),
      objectPointBR(other.objectPointBR) {}

void MeshCreateCode::Start() {
  set = 18;
  vecs_count = 0;
  tris_max = 0;
  vecs.clear();
  tris.clear();
  mesh.reset();
  keep = false;
}

void MeshCreateCode::reset() {
  vecs_count = 0;
  tris_max = 0;
  vecs.clear();
  tris.clear();
  if (mesh) {
    // Emptied as well as dropped: whoever still holds the old mesh draws nothing.
    mesh->Clear();
    mesh.reset();
  }
  keep = false;
  sceneObject().RequireComponent<core::MeshFilter>().SetSharedMesh(nullptr);
}

void MeshCreateCode::setVecsCount(int count) {
  if (count < 0) throw std::invalid_argument("setVecsCount: negative segment count " + std::to_string(count));
  // Three segments at 18 slots each give 54 vertices and 54 indices, one index per vertex.
  const size_t slots = static_cast<size_t>(count) * static_cast<size_t>(set);
  vecs.assign(slots, core::Vec3::Zero());
  tris.assign(slots, 0);
  tris_max = static_cast<int32_t>(slots);
}

void MeshCreateCode::addVecs(int /*count*/, core::Vec3 vec0, core::Vec3 vec1) {
  const int32_t b = vecs_count;
  // Six slots are written; the block must lie inside the reservation.
  if (b < 0 || static_cast<size_t>(b) + static_cast<size_t>(set) > vecs.size() || set < 6)
    throw std::out_of_range("addVecs: no reserved segment left (slot " + std::to_string(b) + " of " +
                            std::to_string(vecs.size()) + ")");

  objectPointA->transform().SetPosition(vec0);
  objectPointB->transform().SetPosition(vec1);
  objectPointA->RequireComponent<LookPointCode>().updatePointAngle();
  objectPointB->RequireComponent<LookPointCode>().updatePointAngle();

  // The markers are read only after both guides have been moved and turned, because their world
  // positions depend on that.
  const core::Vec3 bl = objectPointBL->transform().Position();
  const core::Vec3 br = objectPointBR->transform().Position();
  const core::Vec3 right = keep ? keep_vecBL : objectPointAR->transform().Position();
  const core::Vec3 left = keep ? keep_vecBR : objectPointAL->transform().Position();
  vecs[b + 0] = right;
  vecs[b + 1] = left;
  vecs[b + 2] = br;
  vecs[b + 3] = bl;
  vecs[b + 4] = right;
  vecs[b + 5] = br;

  keep = true;
  keep_vecBL = bl;
  keep_vecBR = br;
  // Advancing by the whole block rather than the six slots written puts the segments at 0, 18, 36
  // and so on.
  vecs_count += set;
}

void MeshCreateCode::createAndShowMesh() {
  core::MeshFilter& filter = sceneObject().RequireComponent<core::MeshFilter>();
  if (tris_max < 0 || static_cast<size_t>(tris_max) != tris.size() || vecs.size() != tris.size())
    throw std::out_of_range("createAndShowMesh: " + std::to_string(tris_max) + " slots but buffers of " +
                            std::to_string(vecs.size()) + " and " + std::to_string(tris.size()));
  // No vertex is shared between triangles, so slots 0 to 2 and 3 to 5 are the two halves of the
  // first quad.
  for (int32_t i = 0; i < tris_max; ++i) tris[i] = i;
  auto built = std::make_shared<core::MeshData>();
  built->vertices = vecs;
  built->SetTriangles(tris, 0);
  built->RecalculateBounds();
  // The pointer is kept so that reset() can clear this mesh later.
  mesh = built;
  filter.SetMesh(std::move(built));
}

float MeshCreateCode::GetAngle(core::Vec2 p1, core::Vec2 p2) { return LookPointCode::GetAngle(p1, p2); }

void MeshCreateCode::OnCloned(const core::CloneMap& map) {
  objectPointA = map.Remap(objectPointA);
  objectPointB = map.Remap(objectPointB);
  objectPointAL = map.Remap(objectPointAL);
  objectPointAR = map.Remap(objectPointAR);
  objectPointBL = map.Remap(objectPointBL);
  objectPointBR = map.Remap(objectPointBR);
}
