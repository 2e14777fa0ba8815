/*
 * Cuts objects on contact and keeps their pieces moving afterwards. Physics callbacks lead to
 * TryCut, which filters the target, marks its Slicer as pending and queues a request with the
 * Cutter. The answer comes back through OnCuttedHandler, which clears the mark on failure or
 * passes the pieces to a sequence on success. Update measures the velocity that decides both
 * whether a contact cuts and how the plane lies, then advances the sequences until they report
 * their end. Start has to run before the first cut, since it looks up the Cutter.
 */
#include "slicing/Blade.h"

#include <algorithm>

#include "core/engine/Engine.h"
#include "core/engine/Time.h"
#include "core/engine/Transform.h"
#include "cutting/CapMode.h"

namespace MeshCutter::Demo {

// The cutter is left out as well: the copy's own Start finds the one on its object.
Blade::Blade(const Blade& other)
    : Behaviour(other),
      OnCutted(other.OnCutted),
      _overrideMaterial(other._overrideMaterial),
      _cutSpeed(other._cutSpeed),
      _effectPrefab(other._effectPrefab) {}

void Blade::Start() {
  // Makes the first sample cover one frame's travel. Measured from an unset position, the blade
  // could seem fast enough to cut while standing still.
  _previousPos = transform().Position();
  _cutter = &sceneObject().RequireComponent<Cutter>();
  _cutter->SetAutoDestroyTarget(false);
  // Closed caps, so boxes and other flat-sided objects keep solid pieces.
  _cutter->capMode = CapMode::Exact;
}

void Blade::Update() {
  SampleVelocity();
  UpdateVictimCutting();
}

void Blade::SampleVelocity() {
  const core::Vec3 p = transform().Position();
  const float dt = core::Time::DeltaTime();
  // A paused frame (time scale 0) moves nothing: keep the last velocity
  // rather than divide by zero.
  if (dt > 0.0f) _velocity = (p - _previousPos) / dt;
  // Also updated in a paused frame, so a move made during the pause does not show up as speed in
  // the next one.
  _previousPos = p;
}

void Blade::UpdateVictimCutting() {
  const float dt = core::Time::DeltaTime();
  // A copy: a sequence may end, and leave the list, while the list is walked.
  const std::vector<std::shared_ptr<SlicerCutSequencer>> sequencers = _slicerSequencerList;
  for (const auto& sequencer : sequencers) sequencer->UpdateVictimCutting(dt);
}

void Blade::OnTriggerEnter(core::Collider& other) {
  core::SceneObject& target = other.sceneObject();
  TryCut(target, target.transform().Position());
}

void Blade::OnCollisionEnter(const core::Collision& collision) {
  core::SceneObject& target = collision.sceneObject();
  TryCut(target, collision.contacts.empty() ? target.transform().Position() : collision.contacts.front().point);
}

// Moving along +x with forward +z gives (1,0,0) x (0,0,1) = (0,-1,0), a horizontal cut.
core::Vec3 Blade::CutNormal() const { return core::Vec3::Cross(_velocity.Normalized(), transform().Forward()); }

bool Blade::CanCutTarget(const Slicer* slicer) const {
  // The null test must stay first. The pending mark keeps a second contact from queuing another
  // cut of the same target before the first is answered.
  return slicer && slicer->CanCut() && !slicer->Iscutting() && CanCut() && slicer->CutTarget() &&
         slicer->sceneObject().ActiveInHierarchy();
}

void Blade::TryCut(core::SceneObject& target, core::Vec3 position) {
  Slicer* slicer = target.GetComponentInParent<Slicer>();
  if (!CanCutTarget(slicer)) return;
  // Set before the request, so that the mark is already there whenever the callback runs and
  // clears it.
  slicer->SetIscutting(true);
  // The callback may outlive the blade, so it holds a reference it can test and not a bare this.
  core::Ref<Blade> self(this);
  try {
    _cutter->Cut(
        slicer->CutTarget(), position, CutNormal(),
        [self](bool success, const CutResultObjects& cuttedObjects, std::shared_ptr<const CutterPlane> plane,
               const std::any& userdata) {
          if (Blade* blade = self.TryGet()) blade->OnCuttedHandler(success, cuttedObjects, plane, userdata);
        },
        std::any(core::Ref<Slicer>(slicer)));
  } catch (...) {
    // Nothing was queued, so no callback will clear the pending mark.
    slicer->SetIscutting(false);
    throw;
  }
  OnCutted.Raise(target);
}

void Blade::OnCuttedHandler(bool success, const CutResultObjects& cuttedObjects,
                            const std::shared_ptr<const CutterPlane>& plane, const std::any& userdata) {
  // The pointer form of any_cast gives null on a type mismatch and does not throw. The slicer
  // itself may have been destroyed while the request waited; its result is then dropped.
  const auto* ref = std::any_cast<core::Ref<Slicer>>(&userdata);
  Slicer* slicer = ref ? ref->TryGet() : nullptr;
  if (!slicer) return;
  if (!success) {
    slicer->SetIscutting(false);
    return;
  }
  slicer->Cutted();
  UpdateSequencer(*slicer, cuttedObjects, plane);
}

void Blade::UpdateSequencer(Slicer& slicer, const CutResultObjects& cuttedObjects,
                            const std::shared_ptr<const CutterPlane>& plane) {
  // A slicer that already has a sequence is a piece of an earlier cut. Its new pieces are added
  // before it is removed, so a sequence with no other member is not emptied in between.
  if (const std::shared_ptr<SlicerCutSequencer> sequencer = slicer.Sequencer()) {
    sequencer->Add(cuttedObjects, plane, slicer);
    sequencer->Remove(slicer);
  } else {
    SlicerCutSequenceArgs args;
    args.LifeTime = kSequenceLifeTime;
    args.Speed = kSequenceSpeed;
    args.OverrideMaterial = _overrideMaterial;
    args.EffectPrefab = _effectPrefab;
    auto created = std::make_shared<SlicerCutSequencer>(args);
    created->Add(cuttedObjects, plane, slicer);
    core::Ref<Blade> self(this);
    // Captures the blade only. Capturing the shared pointer to the sequence would make the
    // sequence own itself through its event and never be freed.
    created->OnEnded.Subscribe([self](SlicerCutSequencer& ended) {
      if (Blade* blade = self.TryGet()) blade->OnEndedHandler(ended);
    });
    _slicerSequencerList.push_back(std::move(created));
  }
  // Comes last because both branches above still use the slicer.
  core::Destroy(slicer.Root().sceneObject());
}

void Blade::OnEndedHandler(SlicerCutSequencer& sequencer) {
  // Compares addresses, as the event passes a plain reference. When a sequence ends during
  // UpdateVictimCutting, the copied list there still keeps it alive.
  std::erase_if(_slicerSequencerList, [&](const auto& s) { return s.get() == &sequencer; });
}

void Blade::OnCloned(const core::CloneMap& map) { _effectPrefab = map.Remap(_effectPrefab); }

}  // namespace MeshCutter::Demo
