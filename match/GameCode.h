#pragma once

#include "core/engine/Component.h"
#include "core/engine/SceneObject.h"

namespace core {
class Camera;
}
class MainCode;
class RayTouchCode;

/// The controller of the match scene "game 1". At creation it finds
/// "MainCode", "Main Camera" and "Wall" (any missing: switch to "intro" and
/// do nothing more); before the first frame it labels the debug buttons,
/// starts the SDKs once per run, closes the settings panel and applies zoom,
/// wall and stop-at-start. After every frame's updates it turns the replay
/// step of RayTouchCode into an impulse on the controlled body's move point
/// and, every 0.2 s until it succeeds, gives the cut halves
/// "[Cutterd]human0/Split Object 0" and "[Cutterd]human1/Split Object 1" the
/// stage's dead material. Main thread only.
class GameCode : public core::Behaviour {
 public:
  core::Ref<MainCode> mainCode;                        // found at creation
  core::Ref<RayTouchCode> rayTouchCode;                // set in the scene
  core::Ref<core::Camera> camera;                      // found at creation ("Main Camera")
  core::Ref<core::SceneObject> objectWall;             // found at creation ("Wall")
  core::Ref<core::SceneObject> objectPlayerMovePoint;  // carries a rigid body; set in the scene
  core::Ref<core::SceneObject> objectEnemyMovePoint;   // carries a rigid body; set in the scene
  bool body_kinematic = false;                         // what the next InvokeBodyKinematic applies
  float check_timer = 0.0f;                            // seconds to the next material check
  bool check_change = false;                           // the halves have their material

  GameCode();
  GameCode(const GameCode&) = default;

  /// Frame settings, zero gravity, the three lookups.
  void Awake() override;
  /// Labels, SDK start-up, settings panel, zoom, wall, stop at start.
  void Start() override;
  /// Push and material check; nothing while MainCode's settings panel is open.
  void LateUpdate() override;
  void OnDestroy() override;

  /// Stores `flag` for InvokeBodyKinematic and schedules it `timer` seconds of
  /// game time from now.
  void Kinematic(bool flag, float timer);
  /// Sets every active rigid body below "player Root/Dollrig", then below
  /// "enemy Root/Dollrig" except on objects named "pipe_enemy", kinematic
  /// (true) or physics-driven (false) as body_kinematic says. Throws
  /// std::runtime_error when a rig object is missing (a scene fault).
  void InvokeBodyKinematic();

  void OnCloned(const core::CloneMap& map) override;

 private:
  void LabelDebugButtons();
  void ApplyZoomAndWall();
  void Push();
  void CheckMaterial();

  int replaySubscription_ = 0;  // to rayTouchCode's OnReplayBegin
  bool connected_ = false;      // the three lookups of Awake succeeded
};
