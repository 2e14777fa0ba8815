/*
 * Gives a filter its own mesh by copying the shared one once, then returns that copy until another
 * is assigned.
 */
#include "core/render/MeshFilter.h"

namespace core {

std::shared_ptr<MeshData> MeshFilter::mesh() {
  if (!ownsMesh_) {
    auto own = sharedMesh_ ? std::make_shared<MeshData>(*sharedMesh_) : std::make_shared<MeshData>();
    if (sharedMesh_) own->name = sharedMesh_->name + " Instance";
    sharedMesh_ = std::move(own);
    ownsMesh_ = true;
  }
  return sharedMesh_;
}

}  // namespace core
