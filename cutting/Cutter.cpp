/*
 * Cuts a scene object by a world-space plane on a background thread and turns the finished meshes
 * into scene objects in Update. Cut converts the plane, snapshots the target and hands both to a
 * private worker. The worker's handlers put the finished request into a locked list and count its
 * frame as returned. Update moves those lists into its own queues and, for requests of earlier
 * frames, builds the pieces and informs the listeners. Initialize has to run before Cut, and
 * OnDestroy ends the worker.
 */
#include "cutting/Cutter.h"

#include <fmt/format.h>

#include <cassert>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/anim/Animator.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/log/Log.h"
#include "core/math/Mat4.h"
#include "core/mesh/MeshData.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "cutting/TargetSnapshot.h"

namespace MeshCutter {
namespace {

// The search resumes where the last match was erased, so adjacent copies go too:
// "Hip(Clone)(Clone)" becomes "Hip".
void RemoveAll(std::string& text, std::string_view part) {
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

// The piece's mesh, taking the result's arrays (the request ends here).
std::shared_ptr<core::MeshData> PieceMesh(CutterMesh& r) {
  // Leaves r without its vertex arrays, so it works once per result. Bone weights are not taken
  // over; BuildPieces moves them out itself.
  auto mesh = std::make_shared<core::MeshData>("Split Mesh");
  mesh->vertices = std::move(r.Vertices);
  mesh->normals = std::move(r.Normals);
  mesh->uv = std::move(r.UVs);
  mesh->SetSubMeshCount(r.SubMeshCount());
  for (int j = 0; j < r.SubMeshCount(); ++j) mesh->SetTriangles(r.GetIndices(j), j);
  mesh->RecalculateBounds();
  return mesh;
}

// One run's or test's switch settings must not leak into the next.
class CutterReset final : public core::EngineSystem {
 public:
  // The setters call EnsureCutterReset again, which does nothing here because the system is
  // already added.
  void OnEngineReset() override {
    Cutter::SetWaitForWorker(true);
    Cutter::SetWorkerWaitLimit(Cutter::kWorkerWaitLimit);
  }
};

void EnsureCutterReset() {
  // Static, so the object registered with the engine outlives every cutter.
  static CutterReset system;
  static bool added = false;
  if (!added) {
    core::Engine::AddSystem(system);
    added = true;
  }
}

// Divides per component and gives 0 for a zero divisor, so a flattened axis yields no infinity or
// NaN: (2, 3, 4) by (2, 0, 8) is (1, 0, 0.5).
core::Vec3 Divide(core::Vec3 a, core::Vec3 b) {
  auto divide = [](float x, float y) { return y != 0.0f ? x / y : 0.0f; };
  return {divide(a.x, b.x), divide(a.y, b.y), divide(a.z, b.z)};
}

}  // namespace

// Copies the events and settings only. The worker, the result lists and the pending frames belong
// to one cutter, so a copy needs its own Initialize before Cut.
Cutter::Cutter(const Cutter& other)
    : Behaviour(other),
      OnCutted(other.OnCutted),
      OnFailed(other.OnFailed),
      capMode(other.capMode),
      _autoDestroyTarget(other._autoDestroyTarget),
      _needAnimation(other._needAnimation),
      _cutDefaultMaterial(other._cutDefaultMaterial) {}

// The worker's handlers capture this and use the lists and locks, so its thread has to end before
// any member is destroyed. Stopping it a second time after OnDestroy does no harm, as joined
// threads are skipped.
Cutter::~Cutter() {
  if (_worker) _worker->threadStop();
}

void Cutter::SetWaitForWorker(bool wait) {
  EnsureCutterReset();
  waitForWorker_ = wait;
}

void Cutter::SetWorkerWaitLimit(std::chrono::milliseconds limit) {
  EnsureCutterReset();
  waitLimit_ = limit;
}

void Cutter::Initialize() {
  if (_isInitialized) return;
  EnsureCutterReset();
  _isInitialized = true;
  // With a single thread, requests finish in the order they were queued, which the front-first
  // checks in Update rely on.
  _worker = std::make_unique<CutWorker>(1);
  // Log lines travel with the request and are written by Update next to its result.
  _worker->SetHoldLog(true);
  _worker->OnCutted.Subscribe([this](std::unique_ptr<CutterInfo>& info) { OnCuttedHandler(info); });
  _worker->OnFailed.Subscribe([this](std::unique_ptr<CutterInfo>& info) { OnFailedHanlder(info); });
}

void Cutter::OnDestroy() {
  if (_worker) _worker->threadStop();
  std::lock_guard lock(_pendingLock);
  // Without this flag Cut would register a frame that the stopped worker never returns, and Update
  // would wait for it up to the limit.
  _stopped = true;  // a stopped worker drops what it is given
}

void Cutter::Cut(core::Ref<CutterTarget> target, core::Vec3 position, core::Vec3 normal, CutterCallback callback,
                 std::any userdata) {
  if (!_isInitialized || !_worker) throw std::logic_error("Cutter: Cut before the cutter was initialised");
  const CutterTarget& t = *target;
  const core::Transform& meshTransform = t.MeshTransform();

  // A skinned pose is baked in the mesh object's local space scaled by its
  // lossy scale; the plane has to be in the same space.
  core::Mat4 toLocal = meshTransform.WorldToLocalMatrix();
  // For an unrotated mesh at the origin with scale 2, the world point x = 4 becomes 2 in local
  // space and 4 again after this scaling.
  if (t.NeedsConvertLocal()) toLocal = core::Mat4::Scale(meshTransform.LossyScale()) * toLocal;
  const core::Vec3 localPosition = toLocal.MultiplyPoint3x4(position);
  core::Mat4 linear = toLocal;
  // The translation is cleared because a normal is a direction, and the transpose below would
  // otherwise move it into the bottom row.
  linear(0, 3) = 0.0f;
  linear(1, 3) = 0.0f;
  linear(2, 3) = 0.0f;
  linear(3, 3) = 1.0f;
  // Normals transform by the inverse transpose, or uneven scale would tilt the plane. For a mesh
  // scaled (2, 1, 1), the world plane x + y = 0 is 2x + y = 0 in local space, so the normal (1, 1,
  // 0) has to become (2, 1, 0) before it is normalised.
  const core::Vec3 localNormal = linear.Inverse().Transpose().MultiplyVector(normal).Normalized();

  auto info = std::make_unique<SceneCutterInfo>();
  info->CutterTarget = target;
  // The worker cuts this snapshot and does not read the scene object.
  info->CutterObject = TakeSnapshot(t);
  info->CutterPlane = std::make_shared<const CutterPlane>(localPosition, localNormal);
  info->CutterCallback = std::move(callback);
  info->UserData = std::move(userdata);
  info->CapMode = capMode;
  info->RequestFrame = core::Time::FrameCount();
  // Kept apart because info is moved away before the catch block needs the frame.
  const int frame = info->RequestFrame;
  {
    std::lock_guard lock(_pendingLock);
    if (_stopped) throw std::logic_error("Cutter: Cut after the cutter was destroyed");
    // Registered before the request is queued: a fast worker could otherwise return it first, and
    // the frame added afterwards would stay pending.
    _pendingFrames.insert(frame);
  }
  try {
    _worker->Cut(std::move(info));
  } catch (...) {
    // The request never reached the worker, so its frame is taken back and no Update waits for it.
    RequestReturned(frame);
    throw;
  }
}

// Counts one request of the frame as back, whether it is still awaited or was given up as late,
// then wakes a waiting Update.
void Cutter::RequestReturned(int requestFrame) {
  {
    std::lock_guard lock(_pendingLock);
    if (auto it = _pendingFrames.find(requestFrame); it != _pendingFrames.end())
      _pendingFrames.erase(it);
    else if (auto late = _lateFrames.find(requestFrame); late != _lateFrames.end())
      _lateFrames.erase(late);
  }
  _pendingDone.notify_all();
}

void Cutter::WaitForEarlierRequests(int frame) {
  std::unique_lock lock(_pendingLock);
  // The smallest pending frame decides. With frames 7 and 8 pending and frame 8 running, the wait
  // ends once 7 is gone, because requests of the current frame are not awaited.
  auto earlierDone = [&] { return _pendingFrames.empty() || *_pendingFrames.begin() >= frame; };
  // Bounded: a request the worker never answers must not stop the game.
  if (_pendingDone.wait_for(lock, waitLimit_, earlierDone)) return;
  std::string frames;
  // Overdue frames move to the late set, so the next Update does not wait for them again. With 5,
  // 6 and 9 pending at frame 9, the message names "5, 6" and 9 stays.
  for (auto it = _pendingFrames.begin(); it != _pendingFrames.end() && *it < frame;) {
    if (!frames.empty()) frames += ", ";
    frames += std::to_string(*it);
    _lateFrames.insert(*it);
    it = _pendingFrames.erase(it);
  }
  core::Log::Error(fmt::format("Cutter: cut requests of frame {} not back after {} ms; going on without them", frames,
                               waitLimit_.count()));
}

Cutter::InfoPtr Cutter::Reclaim(std::unique_ptr<CutterInfo>& info) {
  // Only Cut queues on this cutter's private worker, and it queues nothing
  // but SceneCutterInfo; an empty pointer means another handler took it.
  if (!info) return nullptr;
  // The cast comes before release, which empties the pointer. Afterwards ownership lies with the
  // returned InfoPtr, and a later handler finds the request taken.
  auto* own = dynamic_cast<SceneCutterInfo*>(info.get());
  assert(own && "Cutter: the worker returned a request the cutter did not make");
  info.release();
  return InfoPtr(own);
}

void Cutter::Returned(InfoPtr info, std::mutex& lock, std::vector<InfoPtr>& list) {
  // Read first, since info is moved into the list below.
  const int frame = info->RequestFrame;
  // Declared before the list lock, so it is destroyed after it: the result is in the list and the
  // lock is free before Update is woken. As a destructor it also runs when push_back throws, so
  // the frame is counted back either way.
  struct Done {
    Cutter& cutter;
    int frame;
    ~Done() { cutter.RequestReturned(frame); }
  } done{*this, frame};
  std::lock_guard hold(lock);
  list.push_back(std::move(info));
}

void Cutter::OnCuttedHandler(std::unique_ptr<CutterInfo>& report) {
  if (InfoPtr info = Reclaim(report)) Returned(std::move(info), _cuttedInfoListLock, _cuttedInfoList);
}

void Cutter::OnFailedHanlder(std::unique_ptr<CutterInfo>& report) {
  if (InfoPtr info = Reclaim(report)) Returned(std::move(info), _failedCutInfoListLock, _failedCutInfoList);
}

void Cutter::Update() {
  // Requests come back in order; those of this very frame wait for the next.
  const int frame = core::Time::FrameCount();
  // With waiting on, a cut requested in frame 10 is normally delivered in frame 11, however fast
  // the worker was; past the limit it arrives in a later Update.
  if (waitForWorker_) WaitForEarlierRequests(frame);
  // An empty entry at the front counts as due, so it is dropped instead of blocking those behind
  // it.
  auto due = [frame](const std::deque<InfoPtr>& queue) {
    return !queue.empty() && (!queue.front() || queue.front()->RequestFrame < frame);
  };
  {
    // The lock covers just the move, so the worker can deliver while pieces are built and
    // callbacks run.
    std::lock_guard lock(_cuttedInfoListLock);
    for (InfoPtr& info : _cuttedInfoList) _cuttedInfoQueue.push_back(std::move(info));
    _cuttedInfoList.clear();
  }
  while (due(_cuttedInfoQueue)) {
    InfoPtr info = std::move(_cuttedInfoQueue.front());
    // Removed before it is processed, so a request whose handling throws is not tried again in the
    // next Update.
    _cuttedInfoQueue.pop_front();
    if (!info) continue;
    core::LogHold::WriteAll(info->WorkerLog);
    CreateCuttedObjects(*info);
  }

  {
    std::lock_guard lock(_failedCutInfoListLock);
    for (InfoPtr& info : _failedCutInfoList) _failedCutInfoQueue.push_back(std::move(info));
    _failedCutInfoList.clear();
  }
  while (due(_failedCutInfoQueue)) {
    InfoPtr info = std::move(_failedCutInfoQueue.front());
    _failedCutInfoQueue.pop_front();
    if (!info) continue;
    core::LogHold::WriteAll(info->WorkerLog);
    // The request's own callback comes before the OnFailed event and runs even if the target is
    // gone.
    if (info->CutterCallback) info->CutterCallback(false, {}, info->CutterPlane, info->UserData);
    // A target destroyed meanwhile has no object to report.
    if (CutterTarget* target = info->CutterTarget.TryGet()) OnFailed.Raise(target->sceneObject());
  }
}

// A plain mesh renderer takes precedence over a skinned one. The order of the list matters, as
// entry j belongs to submesh j.
std::vector<std::shared_ptr<core::Material>> Cutter::GetMaterials(core::SceneObject& target) {
  if (const auto* renderer = target.GetComponent<core::MeshRenderer>()) return renderer->sharedMaterials();
  if (auto* skinned = target.GetComponent<core::SkinnedMeshRenderer>()) return skinned->materials();
  throw std::invalid_argument("Cutter: the cut mesh object \"" + target.Name() + "\" has no renderer");
}

void Cutter::CreateCuttedObjects(SceneCutterInfo& info) {
  CutterTarget* target = info.CutterTarget.TryGet();
  // A target destroyed while the cut was running ends the request here, without pieces, events or
  // callback.
  if (!target || !info.CutterMeshes) return;

  CutResultObjects cuttedObjects = BuildPieces(info, *target);

  // The target hears first, then OnCutted, then the request's callback. If BuildPieces throws,
  // none of them is called and the target stays as it was.
  target->Cutted(cuttedObjects);
  if (_autoDestroyTarget) {
    core::SceneObject& targetObject = target->sceneObject();
    // Zero scale hides the target at once, while the delayed Destroy keeps it around for the
    // handlers below. This has to follow BuildPieces, which copies the target's scale to the
    // pieces.
    targetObject.transform().SetLocalScale(core::Vec3::Zero());
    core::Destroy(targetObject, 1.0f);
  }
  OnCutted.Raise(cuttedObjects, info.CutterPlane);
  if (info.CutterCallback) info.CutterCallback(true, cuttedObjects, info.CutterPlane, info.UserData);
}

// Builds two roots posed like the target, each with one mesh object below it, and returns the mesh
// objects, not the roots. In animated mode each root also gets its own copy of the skeleton and an
// animator. The arrays in info are moved out, so a request can be built once.
CutResultObjects Cutter::BuildPieces(SceneCutterInfo& info, CutterTarget& target) {
  core::SceneObject& targetObject = target.sceneObject();
  core::SceneObject& meshObject = target.MeshSceneObject();
  const core::Transform& targetTransform = targetObject.transform();
  const core::Transform& meshTransform = meshObject.transform();
  const std::string meshName = meshObject.Name();

  std::vector<std::shared_ptr<core::Material>> newMaterials = GetMaterials(meshObject);
  // The cap is the last submesh of every piece.
  newMaterials.push_back(target.CutMaterial() ? target.CutMaterial() : _cutDefaultMaterial);

  // Everything animated mode needs is checked before anything is made.
  core::SkinnedMeshRenderer* sourceRenderer = nullptr;
  core::Transform* rootBone = nullptr;
  core::Animator* sourceAnimator = nullptr;
  if (_needAnimation) {
    sourceRenderer = meshObject.GetComponent<core::SkinnedMeshRenderer>();
    if (!sourceRenderer)
      throw std::invalid_argument("Cutter: \"" + meshName + "\" has no skinned mesh renderer to animate the pieces");
    rootBone = sourceRenderer->rootBone().TryGet();
    if (!rootBone)
      throw std::invalid_argument("Cutter: the skinned mesh renderer of \"" + meshName + "\" has no root bone");
    sourceAnimator = targetObject.GetComponent<core::Animator>();
    if (!sourceAnimator)
      throw std::invalid_argument("Cutter: the target \"" + targetObject.Name() + "\" has no animator to copy");
  }

  const core::Vec3 targetPosition = targetTransform.Position();
  const core::Quat targetRotation = targetTransform.Rotation();
  const core::Vec3 targetScale = targetTransform.LocalScale();
  const core::Vec3 meshPosition = meshTransform.Position();
  const core::Quat meshRotation = meshTransform.Rotation();
  const core::Vec3 meshScale = meshTransform.LossyScale();

  CutResultObjects cuttedObjects;
  // Holds everything made so far, roots and skeletons included, for the clean-up on failure; each
  // object is entered right after its creation.
  std::vector<core::Ref<core::SceneObject>> created;
  try {
    for (int i = 0; i < 2; ++i) {
      CutterMesh& r = (*info.CutterMeshes)[static_cast<size_t>(i)];
      core::SceneObject& root = core::CreateObject("[Cutterd]" + meshName + std::to_string(i));
      created.emplace_back(root);
      root.transform().SetPosition(targetPosition);
      root.transform().SetRotation(targetRotation);
      root.transform().SetLocalScale(targetScale);

      // Used in animated mode only; a static piece drops them.
      std::vector<core::SkinWeight> boneWeights = std::move(r.BoneWeights);
      std::shared_ptr<core::MeshData> mesh = PieceMesh(r);

      core::SceneObject* piece = nullptr;
      if (!_needAnimation) {
        piece = &core::CreateObject("Split Object " + std::to_string(i));
        created.emplace_back(*piece);
        piece->transform().SetPosition(meshPosition);
        piece->transform().SetRotation(meshRotation);
        piece->AddComponent<core::MeshFilter>().SetMesh(mesh);
        piece->AddComponent<core::MeshRenderer>().SetMaterials(newMaterials);
      } else {
        // Each piece gets its own bones, so the two halves can move independently of each other.
        core::SceneObject& skeleton = core::Instantiate(rootBone->sceneObject());
        created.emplace_back(skeleton);
        std::string skeletonName = skeleton.Name();
        // SearchBone compares exact names, so a root bone still carrying the suffix would not
        // match its source and its slot would stay empty.
        RemoveAll(skeletonName, "(Clone)");
        skeleton.SetName(std::move(skeletonName));

        const std::vector<core::Ref<core::Transform>>& sourceBones = sourceRenderer->bones();
        // Same size and order as the source list, because the weights and bind poses address bones
        // by index. A bone that is missing, or not found below the root bone, leaves an empty slot
        // instead of shifting the others.
        std::vector<core::Ref<core::Transform>> bones(sourceBones.size());
        for (size_t k = 0; k < sourceBones.size(); ++k)
          if (const core::Transform* bone = sourceBones[k].TryGet())
            bones[k] = SearchBone(bone->sceneObject().Name(), skeleton.transform());

        const core::AnimatorStateInfo state = sourceAnimator->GetCurrentAnimatorStateInfo(0);
        skeleton.transform().SetParent(&root.transform(), true);
        auto& animator = root.AddComponent<core::Animator>();
        animator.SetRuntimeAnimatorController(sourceAnimator->runtimeAnimatorController());
        animator.SetAvatar(sourceAnimator->avatar());
        // Continues at the source's current state and time, so the pieces take up the motion where
        // the target was. Layer 0 alone is carried over.
        animator.Play(state.fullPathHash, 0, state.normalizedTime);

        mesh->bindposes = info.CutterObject.Bindposes();
        mesh->boneWeights = std::move(boneWeights);

        piece = &core::CreateObject("Split Object");
        created.emplace_back(*piece);
        piece->transform().SetPosition(meshPosition);
        piece->transform().SetRotation(meshRotation);
        auto& renderer = piece->AddComponent<core::SkinnedMeshRenderer>();
        renderer.SetSharedMesh(mesh);
        renderer.SetMaterials(newMaterials);
        renderer.SetBones(std::move(bones));
        renderer.SetRootBone(&skeleton.transform());
      }

      cuttedObjects.emplace_back(*piece);
      // Keeping the world pose also keeps the world scale: a baked skinned
      // piece stays at scale 1 in the world, as its vertices need.
      piece->transform().SetParent(&root.transform(), true);
      // A static piece takes the mesh object's world scale. Under a root that
      // carries the target's local scale this is (1, 1, 1) for a mesh on the
      // target itself and the mesh object's local scale for a child of it, as
      // long as the target is at the top of the scene; it stays right for a
      // target below scaled parents (a piece that is cut again) or a mesh
      // object further down.
      if (info.CutterObject.NeedsScaleAdjust())
        piece->transform().SetLocalScale(Divide(meshScale, root.transform().LossyScale()));
    }
  } catch (...) {
    // Half-built results would stay in the scene with nobody told of them.
    for (const core::Ref<core::SceneObject>& object : created)
      if (core::SceneObject* o = object.TryGet()) core::DestroyImmediate(*o);
    // Passed on through CreateCuttedObjects to the caller of Update.
    throw;
  }
  return cuttedObjects;
}

// Searches depth first and returns the first exact match, or null if there is none. When several
// bones share a name, every lookup gives the first of them.
core::Transform* Cutter::SearchBone(const std::string& targetName, core::Transform& rootBone) {
  if (rootBone.sceneObject().Name() == targetName) return &rootBone;
  for (core::Transform* child : rootBone.Children()) {
    // A leaf is compared here without a further call; a child with children has its own name
    // checked at the start of the recursion.
    if (child->ChildCount() == 0) {
      if (child->sceneObject().Name() == targetName) return child;
    } else if (core::Transform* found = SearchBone(targetName, *child)) {
      return found;
    }
  }
  return nullptr;
}

}  // namespace MeshCutter
