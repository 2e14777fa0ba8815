#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/math/Mat4.h"
#include "core/mesh/MeshData.h"
#include "cutting/CutterMesh.h"

namespace MeshCutter {

/// The snapshot of a cut target taken when the cut is requested: the mesh in
/// its pose of that moment, the bind poses for skinned pieces, the name of the
/// target's mesh object and whether the pieces need their scale adjusted.
/// Plain data once built; the worker reads it without the engine.
///
/// The scene-side snapshot (reading a mesh filter, or baking a skinned pose
/// and computing the bind poses from the bones) runs on the main thread and
/// ends in the MeshData constructor below.
class CutterObject {
 public:
  /// The arrays the slicer reads.
  MeshCutter::CutterMesh CutterMesh;

  CutterObject() = default;

  /// Straight from plain arrays (tools, tests, benchmarks): no engine mesh
  /// behind it. NeedsScaleAdjust() is true when there are no bind poses, as for
  /// a static target.
  explicit CutterObject(MeshCutter::CutterMesh mesh, std::vector<core::Mat4> bindposes = {}, std::string name = {});

  /// Snapshot of an engine mesh in its current pose: reads its arrays into
  /// CutterMesh (throws std::invalid_argument when `mesh` is null). A static
  /// target passes its mesh filter's mesh, no bind poses and
  /// needsScaleAdjust = true; a skinned target passes the baked pose (carrying
  /// the shared mesh's skin weights), one bind pose per bone and false.
  CutterObject(std::shared_ptr<const core::MeshData> mesh, std::vector<core::Mat4> bindposes, std::string name,
               bool needsScaleAdjust);

  /// The engine mesh the snapshot was read from; empty when built from arrays.
  const std::shared_ptr<const core::MeshData>& Mesh() const { return _mesh; }
  const std::vector<core::Mat4>& Bindposes() const { return _bindposes; }
  int SubMeshCount() const { return CutterMesh.SubMeshCount(); }
  const std::string& Name() const { return _name; }
  void SetName(std::string name) { _name = std::move(name); }
  bool NeedsScaleAdjust() const { return _needsScaleAdjust; }
  void SetNeedsScaleAdjust(bool needsScaleAdjust) { _needsScaleAdjust = needsScaleAdjust; }

 private:
  std::shared_ptr<const core::MeshData> _mesh;
  std::vector<core::Mat4> _bindposes;
  std::string _name;
  bool _needsScaleAdjust = true;
};

}  // namespace MeshCutter
