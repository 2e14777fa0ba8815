#pragma once

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/log/Log.h"
#include "cutting/CapMode.h"
#include "cutting/CutResultHandle.h"
#include "cutting/CutterMesh.h"
#include "cutting/CutterObject.h"
#include "cutting/CutterPlane.h"

namespace MeshCutter {

/// The two pieces of a cut, [0] left and [1] right, or empty when the plane
/// does not separate the mesh.
using CutResult = std::optional<std::array<CutterMesh, 2>>;

/// Completion callback of one request, called on the main thread:
/// (success, cuttedObjects, plane, userdata).
using CutterCallback = std::function<void(bool success, const CutResultObjects& cuttedObjects,
                                          std::shared_ptr<const CutterPlane> plane, const std::any& userdata)>;

/// One cut request and, once the cut has run, its result. Created on the main
/// thread, owned by exactly one thread at a time (moved through the worker's
/// queue and back as a std::unique_ptr); the plane is shared with the slicer
/// and the callbacks.
struct CutterInfo {
  CutterTargetHandle CutterTarget = nullptr;
  /// In the local space of the cut mesh.
  std::shared_ptr<const MeshCutter::CutterPlane> CutterPlane;
  MeshCutter::CutterObject CutterObject;
  MeshCutter::CutterCallback CutterCallback;
  /// Empty until the cut has run, and after a cut that produced nothing.
  CutResult CutterMeshes;
  /// Handed back unchanged to the callback.
  std::any UserData;
  /// How the worker caps the pieces.
  MeshCutter::CapMode CapMode = MeshCutter::CapMode::Fan;
  /// The section found by exact capping (empty for Fan).
  MeshCutter::CapReport CapReport;
  /// Frame of the request: its results are built in a later frame.
  int RequestFrame = 0;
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
