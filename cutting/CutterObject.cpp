/*
 * Builds the snapshot a cut reads, from ready arrays or by copying those of an engine mesh.
 */
#include "cutting/CutterObject.h"

#include <stdexcept>

namespace MeshCutter {

CutterObject::CutterObject(MeshCutter::CutterMesh mesh, std::vector<core::Mat4> bindposes, std::string name)
    : CutterMesh(std::move(mesh)),
      _bindposes(std::move(bindposes)),
      _name(std::move(name)),
      _needsScaleAdjust(_bindposes.empty()) {}

CutterObject::CutterObject(std::shared_ptr<const core::MeshData> mesh, std::vector<core::Mat4> bindposes,
                           std::string name, bool needsScaleAdjust)
    : _mesh(std::move(mesh)),
      _bindposes(std::move(bindposes)),
      _name(std::move(name)),
      _needsScaleAdjust(needsScaleAdjust) {
  // Checked before the copy, so a null mesh is reported as a missing target mesh.
  if (!_mesh) throw std::invalid_argument("CutterObject: the target has no mesh to cut");
  // The qualified name is needed because the member CutterMesh hides the type here.
  CutterMesh = MeshCutter::CutterMesh(_mesh);
}

}  // namespace MeshCutter
