#pragma once

#include <memory>
#include <vector>

#include "core/engine/Event.h"
#include "core/engine/Job.h"
#include "core/engine/Object.h"
#include "core/engine/SceneObject.h"
#include "core/render/Material.h"
#include "cutting/CutterPlane.h"
#include "cutting/CutterTarget.h"
#include "slicing/SlicerCutSequenceArgs.h"

namespace MeshCutter::Demo {

class Slicer;

/// Everything one first cut gives rise to: the pieces drift apart, later cuts
/// of them add their pieces, and LifeTime seconds after the sequence began
/// all of them take one shared copy of the override material, fade out over
/// 2.5 s through its "_Destruction" parameter (a job on the execution queue,
/// so it finishes without the owner) and are removed with the cut effects.
///
/// A plain object owned through std::shared_ptr (Add hands the pieces a
/// shared reference to it); its owner advances it once per frame with
/// UpdateVictimCutting. Main thread only.
class SlicerCutSequencer : public std::enable_shared_from_this<SlicerCutSequencer> {
 public:
  /// Raised once the sequence has ended.
  core::Event<SlicerCutSequencer&> OnEnded;

  explicit SlicerCutSequencer(const SlicerCutSequenceArgs& args);

  /// Takes the pieces of one cut of `parent` into the sequence: each gets a
  /// CutterTarget on itself, a Slicer of this sequence whose root is the
  /// piece's result root, and a box collider fitted to its mesh; it drifts at
  /// the parent's velocity plus Speed away from the cut plane (towards the
  /// negative side when its centre lies on the plane). One effect is placed at
  /// the pieces' mean centre, facing along the plane normal. `blade` is in
  /// the cut mesh's local space (as the Cutter reports it). Throws
  /// std::invalid_argument without pieces or plane, and
  /// core::MissingReferenceError for a destroyed piece.
  void Add(const CutResultObjects& cuttedObjects, const std::shared_ptr<const CutterPlane>& blade, Slicer& parent);
  /// Takes `victim` out of the sequence if it is in it.
  void Remove(const Slicer& victim);
  /// The owner's per-frame step: moves the pieces and, once LifeTime is
  /// reached, starts the fade. Nothing once fading or ended.
  void UpdateVictimCutting(float deltaTime);
  /// Ends the sequence: removes the effects and raises OnEnded.
  void Dispose();

  bool HasEnded() const { return _hasEnded; }
  bool IsDestructioning() const { return _isDestructioning; }
  /// Seconds summed from the owner's frame times.
  float Time() const { return _time; }
  const std::vector<core::Ref<Slicer>>& Slicers() const { return _slicerList; }
  const std::vector<core::Ref<core::SceneObject>>& Effects() const { return _effectList; }
  /// The material copy the pieces share while fading; null before.
  const std::shared_ptr<core::Material>& FadeMaterial() const { return _fadeMaterial; }

  /// Seconds of the final fade.
  static constexpr float kDestructionDuration = 2.5f;

 private:
  void Initialize(const SlicerCutSequenceArgs& args);
  void Destruction();
  static core::Job StartDestruction(std::shared_ptr<SlicerCutSequencer> self, std::shared_ptr<core::Material> material);
  static core::Job DestructionImpl(float duration, std::shared_ptr<core::Material> material);

  std::shared_ptr<core::Material> _overrideMaterial;
  core::Ref<core::SceneObject> _effectPrefab;
  std::vector<core::Ref<Slicer>> _slicerList;
  std::vector<core::Ref<core::SceneObject>> _effectList;
  float _lifeTime = 0.0f;
  float _speed = 0.0f;
  float _time = 0.0f;
  bool _hasEnded = false;
  bool _isDestructioning = false;
  std::shared_ptr<core::Material> _fadeMaterial;
};

}  // namespace MeshCutter::Demo
