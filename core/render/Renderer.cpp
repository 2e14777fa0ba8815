/*
 * Manages a renderer's material slots and computes world boxes for meshes. Shared access reads and
 * writes the slots directly, while materials() first swaps foreign materials for private copies
 * and remembers those through weak handles. Box code reduces vertices to a local box, then carries
 * its corners into world space.
 */
#include "core/render/Renderer.h"

#include <algorithm>

#include "core/engine/SceneObject.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"

namespace core {

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
  materials_ = std::move(materials);
}

std::shared_ptr<Material> Renderer::sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material) {
  if (materials_.empty())
    materials_.push_back(std::move(material));
  else
    materials_[0] = std::move(material);
}

bool Renderer::IsOwnCopy(const Material* m) const {
  return std::any_of(ownCopies_.begin(), ownCopies_.end(),
                     [m](const std::weak_ptr<Material>& w) { return w.lock().get() == m; });
}

std::vector<std::shared_ptr<Material>> Renderer::materials() {
  // Handles to freed copies are dropped first, so the list does not grow with every replaced
  // material.
  std::erase_if(ownCopies_, [](const std::weak_ptr<Material>& w) { return w.expired(); });
  for (auto& slot : materials_) {
    if (!slot || IsOwnCopy(slot.get())) continue;
    auto copy = std::make_shared<Material>(*slot);
    copy->SetName(slot->Name() + " (Instance)");
    // Two slots sharing one asset get two separate copies, since only the new copy is recorded
    // here, not its source.
    ownCopies_.push_back(copy);
    slot = std::move(copy);
  }
  return materials_;
}

void Renderer::SetMaterials(std::vector<std::shared_ptr<Material>> materials) { materials_ = std::move(materials); }

std::shared_ptr<Material> Renderer::material() {
  if (materials_.empty()) return nullptr;
  // Goes through materials(), so asking for slot 0 gives every other filled slot its own copy too.
  return materials()[0];
}

Bounds Renderer::TransformBounds(const Bounds& local, const Mat4& localToWorld) {
  const Vec3 lo = local.Min(), hi = local.Max();
  Vec3 wlo, whi;
  // The bits of i choose the corner: i = 5 (binary 101) takes hi.x, lo.y and hi.z. Corner 0 seeds
  // the box, so the world origin is not pulled in.
  for (int i = 0; i < 8; ++i) {
    const Vec3 corner{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    const Vec3 w = localToWorld.MultiplyPoint3x4(corner);
    wlo = i == 0 ? w : Vec3::Min(wlo, w);
    whi = i == 0 ? w : Vec3::Max(whi, w);
  }
  return Bounds::FromMinMax(wlo, whi);
}

Bounds VertexBounds(const std::vector<Vec3>& vertices) {
  if (vertices.empty()) return Bounds();
  Vec3 lo = vertices[0], hi = vertices[0];
  for (const Vec3& v : vertices) {
    lo = Vec3::Min(lo, v);
    hi = Vec3::Max(hi, v);
  }
  return Bounds::FromMinMax(lo, hi);
}

Bounds MeshRenderer::bounds() const {
  const MeshFilter* filter = sceneObject().GetComponent<MeshFilter>();
  // The mesh is tested before its vertices are read; an object without one still reports where it
  // is.
  if (!filter || !filter->sharedMesh()) return Bounds(transform().Position(), Vec3::Zero());
  return TransformBounds(VertexBounds(filter->sharedMesh()->vertices), transform().LocalToWorldMatrix());
}

}  // namespace core
