#pragma once

#include <memory>

#include "core/engine/Component.h"
#include "core/mesh/MeshData.h"

namespace core {

/// Holds the mesh that the MeshRenderer on the same object draws.
///
/// sharedMesh() is the asset as assigned (possibly shared with other filters);
/// mesh() returns this object's own instance, copying the shared mesh on first
/// use (name + " Instance"), so edits through mesh() never reach the asset.
/// A copy of the component (Instantiate) refers to the same mesh and makes its
/// own instance when its mesh() is first used.
class MeshFilter : public Component {
 public:
  /// Colliders added at run time take the mesh their object's filter draws:
  /// core::StartEngine tells the physics so.
  MeshFilter() = default;
  MeshFilter(const MeshFilter& other) : Component(other), sharedMesh_(other.sharedMesh_) {}

  const std::shared_ptr<MeshData>& sharedMesh() const { return sharedMesh_; }
  /// Assigns the asset; a later mesh() copies it.
  void SetSharedMesh(std::shared_ptr<MeshData> mesh) {
    sharedMesh_ = std::move(mesh);
    ownsMesh_ = false;
  }

  /// This object's own mesh: the shared mesh copied on first use, or a new
  /// empty mesh when there is none. Cost: one mesh copy the first time.
  std::shared_ptr<MeshData> mesh();
  /// Assigns `mesh` as this object's own mesh (no copy is made later); null clears.
  void SetMesh(std::shared_ptr<MeshData> mesh) {
    sharedMesh_ = std::move(mesh);
    ownsMesh_ = sharedMesh_ != nullptr;
  }

 private:
  std::shared_ptr<MeshData> sharedMesh_;
  bool ownsMesh_ = false;
};

}  // namespace core
