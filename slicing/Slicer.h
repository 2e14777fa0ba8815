#pragma once

#include <memory>

#include "core/engine/Component.h"
#include "core/engine/Event.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"
#include "core/math/Vec3.h"
#include "core/physics/Rigidbody.h"
#include "cutting/CutterTarget.h"

namespace MeshCutter::Demo {

class SlicerCutSequencer;

/// On every object a blade may cut: placed in the scene on the objects that
/// can start a slicing sequence, and added by the sequence to every piece it
/// takes in. Refuses cuts while warming up (0.1 s after it starts counting)
/// and once its sequence fades; drifts at its own velocity while its sequence
/// moves it. Main thread only.
class Slicer : public core::Behaviour {
 public:
  /// Raised when this slicer has been cut.
  core::Event<> OnCutted;

  Slicer() = default;
  /// Copies the settings (root, cut flag, warm-up, cut target); a copy
  /// belongs to no sequence and has no request pending.
  Slicer(const Slicer& other);

  /// What to remove when this slicer is cut: the root set (for a piece, its
  /// result root), else this slicer's own transform.
  core::Transform& Root() const;
  void SetRoot(core::Ref<core::Transform> root) { _root = std::move(root); }

  /// Warm-up over and cutting allowed.
  bool CanCut() const { return _warmupTime <= 0.0f && _canCut; }
  void SetCanCut(bool value) { _canCut = value; }
  /// A cut request for this slicer is pending. (The lower-case "c" is the
  /// name callers know: keep it.)
  bool Iscutting() const { return _isCutting; }
  void SetIscutting(bool value) { _isCutting = value; }
  float WarmupTime() const { return _warmupTime; }
  void SetWarmupTime(float seconds) { _warmupTime = seconds; }
  const core::Ref<CutterTarget>& CutTarget() const { return _cutTarget; }
  void SetCutTarget(core::Ref<CutterTarget> target) { _cutTarget = std::move(target); }
  /// The sequence this slicer belongs to; null for a scene object never cut.
  const std::shared_ptr<SlicerCutSequencer>& Sequencer() const { return _sequencer; }
  void SetSequencer(std::shared_ptr<SlicerCutSequencer> sequencer) { _sequencer = std::move(sequencer); }
  bool IsCutted() const { return _isCutted; }
  /// Drift velocity, units per second.
  core::Vec3 Velocity() const { return _velocity; }

  /// Marks this slicer as cut, makes its rigid body (if any) kinematic, then
  /// raises OnCutted.
  void Cutted();
  /// `child`'s velocity becomes this slicer's velocity plus `normal`.
  void Inherit(Slicer& child, core::Vec3 normal) const;
  /// Moves this object in world space by its velocity x `deltaTime`.
  void MoveForCutting(float deltaTime);

  /// Finds the rigid body and the CutterTarget on this object (a cut target
  /// set before keeps its value when this object has none).
  void Start() override;
  /// Counts the warm-up down.
  void Update() override;
  void OnCloned(const core::CloneMap& map) override;

 private:
  core::Ref<core::Transform> _root;
  bool _canCut = true;
  bool _isCutting = false;
  float _warmupTime = 0.1f;
  core::Ref<CutterTarget> _cutTarget;
  core::Vec3 _velocity;
  core::Ref<core::Rigidbody> _rigidbody;
  std::shared_ptr<SlicerCutSequencer> _sequencer;
  bool _isCutted = false;
};

}  // namespace MeshCutter::Demo
