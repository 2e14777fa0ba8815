#pragma once

#include "core/engine/Component.h"
#include "core/engine/Job.h"

namespace scenes {

/// Lets a half of a cut fall and settle on the floor: added to each piece
/// as the cut target reports its pieces (before the cut trigger moves and
/// pushes them). At the end of that frame, once they are placed, a piece
/// reaching below the floor's top is lifted onto it; each physics step after
/// that it falls with full gravity of its own (the match's world gravity is
/// nearly zero). Nothing of it exists before the cut.
class PieceOnFloor : public core::Behaviour {
 public:
  float floorTop = 0.0f;
  /// Downward acceleration (m/s^2).
  float gravity = 9.81f;

  void OnEnable() override;
  void FixedUpdate() override;

 private:
  core::Job LiftOutOfTheFloor();
};

}  // namespace scenes
