#pragma once

#include "core/engine/Component.h"
#include "core/engine/Job.h"
#include "core/math/Vec3.h"

namespace ScrapeLib {

/// An object hidden under a scrapable layer: zero scale, collider off and
/// body kinematic from creation until Spawn, then it grows into view over
/// about half a second and becomes an ordinary physical object. Its object
/// must carry a Rigidbody and a MeshCollider (a scene fault otherwise).
class EmbeddedContent : public core::Behaviour {
 public:
  void Awake() override;

  /// Starts the reveal (SpawnEffect) on this component. Once a reveal has
  /// started, later calls do nothing: a content is revealed once.
  void Spawn();
  /// The reveal: the scale grows by twice the frame time per frame, each
  /// step waiting for the end of the frame; then full scale, collider on,
  /// body dynamic.
  virtual core::Job SpawnEffect();

  bool Spawned() const { return _spawned; }
  /// True once the reveal has finished (full scale, physics on).
  bool Revealed() const { return _revealed; }

 protected:
  /// Full scale, collider on, body dynamic.
  void Finish();

  core::Vec3 _defaultScale;  // the local scale the object had in the scene

 private:
  bool _spawned = false;
  bool _revealed = false;
};

}  // namespace ScrapeLib
