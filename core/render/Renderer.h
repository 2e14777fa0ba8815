#pragma once

#include <memory>
#include <vector>

#include "core/engine/Component.h"
#include "core/math/Bounds.h"
#include "core/math/Mat4.h"
#include "core/render/Material.h"

namespace core {

/// Base of the components that draw a mesh: the enabled flag (Behaviour) and
/// the material list, one slot per submesh.
///
/// sharedMaterials() are the assets as assigned. materials() gives this
/// renderer's own copies: on first use every slot that does not already hold
/// a copy made by this renderer is replaced by a copy named
/// "<name> (Instance)"; later calls return the same copies. Assigning a list
/// back (SetMaterials) stores it as is; copies this renderer made stay its own.
/// A copy of the component (Instantiate) shares the original's list and makes
/// its own copies when its materials() is first used.
class Renderer : public Behaviour {
 public:
  Renderer() = default;
  Renderer(const Renderer& other) : Behaviour(other), materials_(other.materials_) {}

  const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
  void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
  /// Slot 0, or null when the list is empty.
  std::shared_ptr<Material> sharedMaterial() const;
  /// Puts `material` into slot 0 (making a one-slot list when empty).
  void SetSharedMaterial(std::shared_ptr<Material> material);

  /// This renderer's own copies (see above). Null slots stay null.
  std::vector<std::shared_ptr<Material>> materials();
  void SetMaterials(std::vector<std::shared_ptr<Material>> materials);
  /// Own copy of slot 0, or null when the list is empty.
  std::shared_ptr<Material> material();
  void SetMaterial(std::shared_ptr<Material> material) { SetSharedMaterial(std::move(material)); }

  /// World-space axis-aligned box around what this renderer draws; a zero box
  /// at the object's position when it has nothing to draw.
  virtual Bounds bounds() const = 0;

 protected:
  /// World box of a local box under `localToWorld` (its eight corners transformed).
  static Bounds TransformBounds(const Bounds& local, const Mat4& localToWorld);

 private:
  bool IsOwnCopy(const Material* m) const;

  std::vector<std::shared_ptr<Material>> materials_;
  // Copies made by materials(); kept as weak handles so dropping a slot frees its copy.
  std::vector<std::weak_ptr<Material>> ownCopies_;
};

/// Box around a mesh's current vertices (the mesh's cached bounds may be stale).
Bounds VertexBounds(const std::vector<Vec3>& vertices);

}  // namespace core
