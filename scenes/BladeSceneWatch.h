#pragma once

#include <memory>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "slicing/Blade.h"
#include "slicing/BladeController.h"
#include "slicing/SlicerCutSequencer.h"

namespace scenes {

/// Counts what the blade scene's blade did, for its summary and the end of
/// its run, and logs each cut requested, done or failed and each sequence as
/// it starts.
class BladeSceneWatch : public core::Behaviour {
 public:
  core::Ref<MeshCutter::Demo::Blade> blade;
  core::Ref<MeshCutter::Demo::BladeController> arm;

  int requested = 0, done = 0, failed = 0, pieces = 0;
  std::vector<std::shared_ptr<MeshCutter::Demo::SlicerCutSequencer>> sequences;  // every one started, in order

  /// Subscribes to the blade's and its cutter's events.
  void Start() override;
  /// Picks up the sequences the blade started this frame.
  void LateUpdate() override;

  int Ended() const;
  /// Cuttable objects and pieces still in the scene, and cut effects not yet removed.
  int ObjectsLeft() const;
  bool ArmDone() const { return arm && arm->IsStarted() && arm->Time() >= arm->_duration; }
  bool Ok() const { return !sequences.empty() && Ended() == static_cast<int>(sequences.size()) && ObjectsLeft() == 0; }
};

}  // namespace scenes
