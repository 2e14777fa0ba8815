#pragma once

#include <any>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Event.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"
#include "core/math/Vec3.h"
#include "core/render/Material.h"
#include "cutting/CutWorker.h"
#include "cutting/CutterInfo.h"
#include "cutting/CutterTarget.h"

namespace core {
class SceneObject;
}

namespace MeshCutter {

/// Completion callback of one request, called on the main thread:
/// (success, cuttedObjects, plane, userdata).
using CutterCallback = std::function<void(bool success, const CutResultObjects& cuttedObjects,
                                          std::shared_ptr<const CutterPlane> plane, const std::any& userdata)>;

/// A Cutter's request: the worker's CutterInfo plus what only the main
/// thread uses. The worker carries it through untouched.
struct SceneCutterInfo : CutterInfo {
  CutterTargetHandle CutterTarget = nullptr;
  MeshCutter::CutterCallback CutterCallback;
  /// Handed back unchanged to the callback.
  std::any UserData;
  /// Frame of the request: its results are built in a later frame.
  int RequestFrame = 0;
};

/// Cuts CutterTargets by world-space planes: converts the plane into the
/// target mesh's local space, snapshots the mesh on the main thread and hands
/// the request to its own one-thread CutWorker. Once per frame (Update) it
/// turns every finished request into two scene objects and notifies, in this
/// order, the target's OnCutted, then (with AutoDestroyTarget) shrinks the
/// target to zero scale and destroys it one second later, then its own
/// OnCutted, then the request's callback. A failed request calls the callback
/// with success = false, then OnFailed.
///
/// Result of side i (0 = the side the plane normal points to): a root
/// "[Cutterd]" + mesh object name + i at the target object's world position,
/// rotation and local scale ("Cutterd", sic, is the name scenes and logs
/// know: keep it), holding the piece "Split Object " + i (mesh filter
/// and mesh renderer) or, with NeedAnimation, "Split Object" (skinned mesh
/// renderer on a copy of the target's skeleton, with a copy of its animator
/// playing the state of the moment). The piece mesh is "Split Mesh"; its
/// materials are the mesh object's plus the cap material last.
///
/// Main thread only, except the worker's handlers, which only append to the
/// two locked result lists. Destroying the component stops the worker: no
/// request still queued or in flight produces an event afterwards.
class Cutter : public core::Behaviour {
 public:
  /// After the pieces of any successful cut of this cutter exist: (pieces,
  /// plane in the cut mesh's local space).
  core::Event<const CutResultObjects&, const std::shared_ptr<const CutterPlane>&> OnCutted;
  /// After any failed cut: the object carrying the CutterTarget. Not raised
  /// when that object is gone by then.
  core::Event<core::SceneObject&> OnFailed;
  /// How the pieces of later requests are capped (CapMode); the match keeps
  /// Fan, tools that need closed pieces (holes included) set Exact.
  CapMode capMode = CapMode::Fan;

  Cutter() = default;
  /// Copies the settings only; the copy makes its own worker when initialised.
  Cutter(const Cutter& other);
  ~Cutter() override;

  /// Requests a cut of `target` by the plane through world point `position`
  /// with world normal `normal`; returns at once, the result comes in a later
  /// frame. `callback` and `userdata` may be empty. Throws std::logic_error
  /// before Initialize, core::MissingReferenceError for an empty target or
  /// one without a mesh object, and what TakeSnapshot throws; nothing is
  /// queued then. Cost: one snapshot (a copy of the mesh, plus a bake for a
  /// skinned target).
  void Cut(core::Ref<CutterTarget> target, core::Vec3 position, core::Vec3 normal, CutterCallback callback = {},
           std::any userdata = {});

  /// Starts the worker; later calls do nothing. Runs at Awake.
  void Initialize();
  bool IsInitialized() const { return _isInitialized; }

  bool AutoDestroyTarget() const { return _autoDestroyTarget; }
  void SetAutoDestroyTarget(bool value) { _autoDestroyTarget = value; }
  bool NeedAnimation() const { return _needAnimation; }
  void SetNeedAnimation(bool value) { _needAnimation = value; }
  /// Cap material for targets without a CutMaterial; may be null.
  const std::shared_ptr<core::Material>& CutDefaultMaterial() const { return _cutDefaultMaterial; }
  void SetCutDefaultMaterial(std::shared_ptr<core::Material> material) { _cutDefaultMaterial = std::move(material); }

  /// First transform named `targetName` at or below `rootBone`, depth first
  /// in child order (exact, case-sensitive); null when there is none.
  static core::Transform* SearchBone(const std::string& targetName, core::Transform& rootBone);

  /// Cut never waits: it snapshots, queues and returns. The worker's log
  /// lines travel with the request and are written when the frame step takes
  /// the result up. Deterministic runs (the default, as headless runs need):
  /// the frame step waits for the requests of earlier frames, so the cut
  /// overlaps the rest of the frame of its request and its results always
  /// appear in the next frame. Off (a window): the frame step takes only
  /// what has finished and nothing ever waits.
  /// Engine::Reset restores the default (waiting).
  static void SetWaitForWorker(bool wait);
  static bool WaitForWorker() { return waitForWorker_; }
  /// How long the frame step waits for earlier requests before it logs an
  /// error naming their frames and goes on without them (their results, if
  /// they come, are built in a later frame). Default kWorkerWaitLimit, also
  /// after Engine::Reset.
  static void SetWorkerWaitLimit(std::chrono::milliseconds limit);
  static std::chrono::milliseconds WorkerWaitLimit() { return waitLimit_; }
  static constexpr std::chrono::milliseconds kWorkerWaitLimit{10000};

  void Awake() override { Initialize(); }
  /// The frame step: builds the finished requests, then reports the failed
  /// ones. An error while building one request (a mesh object without a
  /// renderer; in animated mode no root bone or no animator on the target's
  /// object) leaves nothing of it behind, raises nothing, and escapes; the
  /// requests after it wait for the next frame.
  void Update() override;
  void OnDestroy() override;

 private:
  using InfoPtr = std::unique_ptr<SceneCutterInfo>;

  // Worker thread: take the request back as the SceneCutterInfo Cut made.
  // "Hanlder" (sic) is the name callers and logs know: keep it.
  void OnCuttedHandler(std::unique_ptr<CutterInfo>& info);
  void OnFailedHanlder(std::unique_ptr<CutterInfo>& info);
  // Hands a reclaimed request to `list`; the request counts as returned
  // whatever happens, so the frame step never waits for it.
  void Returned(InfoPtr info, std::mutex& lock, std::vector<InfoPtr>& list);
  static InfoPtr Reclaim(std::unique_ptr<CutterInfo>& info);
  void RequestReturned(int requestFrame);
  void WaitForEarlierRequests(int frame);
  void CreateCuttedObjects(SceneCutterInfo& info);
  // The two result roots and pieces of a finished request; on an error
  // nothing of them is left in the scene.
  CutResultObjects BuildPieces(SceneCutterInfo& info, CutterTarget& target);
  static std::vector<std::shared_ptr<core::Material>> GetMaterials(core::SceneObject& target);

  bool _autoDestroyTarget = true;
  bool _needAnimation = false;
  std::shared_ptr<core::Material> _cutDefaultMaterial;
  std::mutex _cuttedInfoListLock;
  std::vector<InfoPtr> _cuttedInfoList;
  std::mutex _failedCutInfoListLock;
  std::vector<InfoPtr> _failedCutInfoList;
  std::deque<InfoPtr> _cuttedInfoQueue;
  std::deque<InfoPtr> _failedCutInfoQueue;
  bool _isInitialized = false;
  // Frames of the requests still at the worker, for the frame step to wait on
  // in deterministic runs; those it gave up waiting for move to _lateFrames.
  std::mutex _pendingLock;
  std::condition_variable _pendingDone;
  std::multiset<int> _pendingFrames;
  std::multiset<int> _lateFrames;
  bool _stopped = false;
  static inline bool waitForWorker_ = true;
  static inline std::chrono::milliseconds waitLimit_ = kWorkerWaitLimit;
  // Last, so it is stopped before the lists its handlers append to go away.
  std::unique_ptr<CutWorker> _worker;
};

}  // namespace MeshCutter
