/*
 * Runs a slicing sequence from first cut to removal. Add equips the pieces and gives them a drift,
 * UpdateVictimCutting moves them and sums time, and at the end of the lifetime Destruction hands
 * the rest to a queued job. That job fades the shared material, removes the pieces and calls
 * Dispose, so the owner need not keep the sequence alive during the fade.
 */
#include "slicing/SlicerCutSequencer.h"

#include <stdexcept>

#include "core/engine/Engine.h"
#include "core/engine/Time.h"
#include "core/physics/BoxCollider.h"
#include "core/render/Renderer.h"
#include "cutting/CutterTarget.h"
#include "slicing/EnumeratorExecuteManager.h"
#include "slicing/Slicer.h"

namespace MeshCutter::Demo {

SlicerCutSequencer::SlicerCutSequencer(const SlicerCutSequenceArgs& args) { Initialize(args); }

void SlicerCutSequencer::Initialize(const SlicerCutSequenceArgs& args) {
  _lifeTime = args.LifeTime;
  _speed = args.Speed;
  _overrideMaterial = args.OverrideMaterial;
  _effectPrefab = args.EffectPrefab;
}

void SlicerCutSequencer::Add(const CutResultObjects& cuttedObjects, const std::shared_ptr<const CutterPlane>& blade,
                             Slicer& parent) {
  if (cuttedObjects.empty()) throw std::invalid_argument("SlicerCutSequencer.Add: no pieces");
  if (!blade) throw std::invalid_argument("SlicerCutSequencer.Add: no plane");

  // The plane comes in the cut mesh's local space; the first piece sits at
  // that mesh's pose. A normal goes through the inverse transpose, so it
  // stays normal to the plane under a non-uniform scale.
  const core::Transform& t0 = cuttedObjects[0]->transform();
  const core::Vec3 point = t0.TransformPoint(blade->Position());
  // Its length still carries the scale, so distances and drift below use the normalized n.
  const core::Vec3 direction = t0.WorldToLocalMatrix().Transpose().MultiplyVector(blade->Normal());
  const core::Vec3 n = direction.Normalized();
  // A world point x lies on the plane when Dot(n, x) equals this value.
  const float planeOffset = core::Vec3::Dot(n, point);

  core::Vec3 sum;
  for (const CutResultHandle& handle : cuttedObjects) {
    core::SceneObject& piece = *handle;
    CutterTarget& target = piece.AddComponent<CutterTarget>();
    target.SetMesh(core::Ref<core::Transform>(piece.transform()));
    Slicer& slicer = piece.AddComponent<Slicer>();
    piece.AddComponent<core::BoxCollider>();
    // Works only while a shared_ptr owns this sequence; otherwise shared_from_this throws.
    slicer.SetSequencer(shared_from_this());
    slicer.SetCutTarget(target);
    slicer.SetRoot(piece.transform().Parent());
    _slicerList.emplace_back(slicer);

    const core::Renderer* renderer = piece.GetComponent<core::Renderer>();
    // The bounds show where the geometry lies, which the transform's position need not. With n =
    // (0, 1, 0), offset 1 and speed 2, a centre at y = 1.3 drifts by (0, 2, 0) and one at y = 0.8
    // by (0, -2, 0).
    const core::Vec3 centre = renderer ? renderer->bounds().center : piece.transform().Position();
    // A centre on the plane goes to the negative side.
    const core::Vec3 drift = core::Vec3::Dot(n, centre) > planeOffset ? n * _speed : n * -_speed;
    parent.Inherit(slicer, drift);
    sum = sum + centre;
  }

  if (const core::SceneObject* prefab = _effectPrefab.TryGet()) {
    const core::Vec3 at = sum / static_cast<float>(cuttedObjects.size());
    core::SceneObject& effect = core::Instantiate(*prefab, at, core::Quat::Identity());
    effect.transform().SetForward(direction);
    _effectList.emplace_back(effect);
  }
}

void SlicerCutSequencer::Remove(const Slicer& victim) {
  for (auto it = _slicerList.begin(); it != _slicerList.end(); ++it)
    if (it->GetUnchecked() == &victim) {
      // The erase invalidates the iterator, so the loop must end here.
      _slicerList.erase(it);
      return;
    }
}

void SlicerCutSequencer::UpdateVictimCutting(float deltaTime) {
  if (_isDestructioning || _hasEnded) return;
  for (const core::Ref<Slicer>& ref : _slicerList)
    if (Slicer* slicer = ref.TryGet()) slicer->MoveForCutting(deltaTime);
  // Time is added after the move, so the pieces still drift in the frame that starts the fade.
  _time += deltaTime;
  if (_time >= _lifeTime) {
    Destruction();
    _isDestructioning = true;
  }
}

void SlicerCutSequencer::Destruction() {
  // One copy for all pieces: one "_Destruction" value fades them together,
  // and the blade's own material asset is never written. Without an override
  // material the pieces fade in their own materials and are still removed.
  _fadeMaterial = core::InstantiateMaterial(_overrideMaterial);
  for (const core::Ref<Slicer>& ref : _slicerList) {
    Slicer* slicer = ref.TryGet();
    if (!slicer) continue;
    // Set before the material check, so pieces refuse cuts even when there is nothing to fade.
    slicer->SetCanCut(false);
    if (!_fadeMaterial) continue;
    if (core::Renderer* renderer = slicer->sceneObject().GetComponent<core::Renderer>())
      renderer->SetMaterials(
          std::vector<std::shared_ptr<core::Material>>(renderer->sharedMaterials().size(), _fadeMaterial));
  }
  EnumeratorExecuteManager::Push(StartDestruction(shared_from_this(), _fadeMaterial));
}

core::Job SlicerCutSequencer::StartDestruction(std::shared_ptr<SlicerCutSequencer> self,
                                               std::shared_ptr<core::Material> material) {
  // Removal waits for the whole fade; self, held by value, keeps the sequence and its list alive
  // meanwhile.
  co_await DestructionImpl(kDestructionDuration, material);
  for (const core::Ref<Slicer>& ref : self->_slicerList)
    if (Slicer* slicer = ref.TryGet()) {
      core::Transform* root = slicer->transform().Parent();
      core::Destroy(root ? root->sceneObject() : slicer->sceneObject());
    }
  self->Dispose();
}

core::Job SlicerCutSequencer::DestructionImpl(float duration, std::shared_ptr<core::Material> material) {
  float t = 0.0f;
  for (;;) {
    t += core::Time::DeltaTime();
    if (t >= duration) {
      if (material) material->SetFloat("_Destruction", 1.0f);
      co_return;
    }
    // Squaring makes the fade start slowly: at 1.25 s of 2.5 s, s is 0.5 and the value written is
    // 0.25.
    const float s = t / duration;
    if (material) material->SetFloat("_Destruction", s * s);
    co_await core::NextFrame{};
  }
}

void SlicerCutSequencer::Dispose() {
  // Lets the owner end the sequence during the fade: the job still removes the pieces, and its own
  // call then returns here.
  if (_hasEnded) return;
  for (const core::Ref<core::SceneObject>& ref : _effectList)
    if (core::SceneObject* effect = ref.TryGet()) core::Destroy(*effect);
  // Set before the event, so a handler that calls Dispose again returns at once and OnEnded is
  // raised a single time.
  _hasEnded = true;
  OnEnded.Raise(*this);
}

}  // namespace MeshCutter::Demo
