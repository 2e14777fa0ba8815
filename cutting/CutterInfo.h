#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/log/Log.h"
#include "cutting/CapMode.h"
#include "cutting/CutterMesh.h"
#include "cutting/CutterObject.h"
#include "cutting/CutterPlane.h"

namespace MeshCutter {

/// The two pieces of a cut, [0] left and [1] right, or empty when the plane
/// does not separate the mesh.
using CutResult = std::optional<std::array<CutterMesh, 2>>;

/// One cut request and, once the cut has run, its result: the part the
/// worker reads and writes, free of scene types. Created on the main thread,
/// owned by exactly one thread at a time (moved through the worker's queue
/// and back as a std::unique_ptr); the plane is shared with the slicer and
/// the callbacks. The requester may derive from it to carry its own data
/// (the Cutter's SceneCutterInfo holds the target, callback and user data);
/// the worker hands back the object it was given.
struct CutterInfo {
  CutterInfo() = default;
  CutterInfo(const CutterInfo&) = delete;
  CutterInfo& operator=(const CutterInfo&) = delete;
  virtual ~CutterInfo() = default;

  /// In the local space of the cut mesh.
  std::shared_ptr<const MeshCutter::CutterPlane> CutterPlane;
  MeshCutter::CutterObject CutterObject;
  /// Empty until the cut has run, and after a cut that produced nothing.
  CutResult CutterMeshes;
  /// How the worker caps the pieces.
  MeshCutter::CapMode CapMode = MeshCutter::CapMode::Fan;
  /// The section found by exact capping (empty for Fan).
  MeshCutter::CapReport CapReport;
  /// What the worker logged while cutting, when it holds its lines
  /// (CutWorker::SetHoldLog): written by the main thread as it takes the
  /// result up, so the log reads the same however the threads interleave.
  std::vector<core::LogHold::Line> WorkerLog;
};

/// One item of a worker's queue: the work and its argument.
struct CutTask {
  std::function<void(std::unique_ptr<CutterInfo>)> Callback;
  std::unique_ptr<CutterInfo> Args;
};

}  // namespace MeshCutter
