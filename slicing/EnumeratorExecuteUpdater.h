#pragma once

#include "slicing/EnumeratorExecuteManager.h"
#include "slicing/Singleton.h"

namespace MeshCutter::Demo {

/// Runs the jobs of the EnumeratorExecuteManager's queues on itself, so they
/// keep running across scene loads (its object survives them). Created by
/// the first Push, or found in a scene.
class EnumeratorExecuteUpdater : public Singleton<EnumeratorExecuteUpdater> {
 public:
  EnumeratorExecuteUpdater() = default;
  EnumeratorExecuteUpdater(const EnumeratorExecuteUpdater& other) : Singleton(other) {}

  /// Stops `job` at once if this updater started it; a job that has ended,
  /// that another updater started, or that never started is left alone.
  void Stop(const EnumeratorPtr& job);

  /// The drain: starts every queued job in push order (each one's first step
  /// runs here), then stops every job of the stop queue.
  void Update() override;

 private:
  void Run(const EnumeratorPtr& job);
};

}  // namespace MeshCutter::Demo
