#pragma once

#include <any>
#include <memory>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Event.h"
#include "core/engine/Object.h"
#include "core/engine/SceneObject.h"
#include "core/math/Vec3.h"
#include "core/physics/Collider.h"
#include "core/physics/Collision.h"
#include "core/render/Material.h"
#include "cutting/Cutter.h"
#include "slicing/Slicer.h"
#include "slicing/SlicerCutSequencer.h"

namespace MeshCutter::Demo {

/// A moving object that slices what it touches fast enough: it measures its
/// velocity every frame and, on contact with an object that carries a Slicer
/// (on itself or an ancestor), asks the Cutter on its own object for a cut
/// by the plane spanned by its motion and its forward axis. The pieces of a
/// successful cut join a slicing sequence (a new one for a fresh object),
/// and what was cut is removed. It advances its sequences every frame.
/// Main thread only.
class Blade : public core::Behaviour {
 public:
  /// Raised after each cut request, with the object that was hit (also for
  /// cuts that later fail).
  core::Event<core::SceneObject&> OnCutted;

  /// Scene settings.
  std::shared_ptr<core::Material> _overrideMaterial;  // fade material of new sequences
  float _cutSpeed = 4.0f;                             // threshold on the squared speed, units^2 / s^2
  core::Ref<core::SceneObject> _effectPrefab;         // cut effect of new sequences

  Blade() = default;
  /// Copies the settings; a copy has no sequences and measures afresh.
  Blade(const Blade& other);

  /// World velocity measured at the last sample.
  core::Vec3 Velocity() const { return _velocity; }
  /// The squared speed reaches the threshold.
  bool CanCut() const { return _velocity.SqrMagnitude() >= _cutSpeed; }
  /// The sequences started by this blade that have not ended, oldest first.
  const std::vector<std::shared_ptr<SlicerCutSequencer>>& Sequencers() const { return _slicerSequencerList; }

  /// Takes the position, finds the Cutter on this object, switches its
  /// AutoDestroyTarget off (the blade removes what it cut itself) and sets
  /// it to exact caps.
  void Start() override;
  /// Samples the velocity, then advances every sequence.
  void Update() override;
  /// Cuts the other collider's object, at that object's position.
  void OnTriggerEnter(core::Collider& other) override;
  /// Cuts the other object, at the first contact point.
  void OnCollisionEnter(const core::Collision& collision) override;
  void OnCloned(const core::CloneMap& map) override;

  /// Lifetime and drift speed of every sequence a blade starts.
  static constexpr float kSequenceLifeTime = 1.58f;
  static constexpr float kSequenceSpeed = 0.1f;

 private:
  /// d x forward, d the unit velocity (zero when the blade is still); not
  /// normalised, so it vanishes when the blade moves along its forward axis.
  core::Vec3 CutNormal() const;
  void TryCut(core::SceneObject& target, core::Vec3 position);
  bool CanCutTarget(const Slicer* slicer) const;
  void OnCuttedHandler(bool success, const CutResultObjects& cuttedObjects,
                       const std::shared_ptr<const CutterPlane>& plane, const std::any& userdata);
  void UpdateSequencer(Slicer& slicer, const CutResultObjects& cuttedObjects,
                       const std::shared_ptr<const CutterPlane>& plane);
  void OnEndedHandler(SlicerCutSequencer& sequencer);
  void SampleVelocity();
  void UpdateVictimCutting();

  core::Ref<Cutter> _cutter;
  core::Vec3 _previousPos;
  core::Vec3 _velocity;
  std::vector<std::shared_ptr<SlicerCutSequencer>> _slicerSequencerList;
};

}  // namespace MeshCutter::Demo
