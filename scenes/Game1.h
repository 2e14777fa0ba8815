#pragma once

#include "core/math/Vec3.h"

namespace scenes {

/// Where the match's pieces stand: the XY plane at z = 0 holds the two bodies,
/// the camera looks along +z from kCameraPosition, and the touch surface is a
/// plane parallel to XY at kTouchZ, in front of the bodies.
inline constexpr core::Vec3 kCameraPosition{0.0f, 1.0f, -5.0f};
inline constexpr float kTouchZ = -0.5f;
inline constexpr core::Vec3 kPlayerPosition{-0.75f, 0.0f, 0.0f};
inline constexpr core::Vec3 kEnemyPosition{0.75f, 0.0f, 0.0f};

/// Builds the match scene "game 1": arena floor, "Wall", "Main Camera", the
/// invisible "Touch" surface, the touch markers, the ribbon with its guides,
/// the two ragdoll bodies ("player Root", "enemy Root") with their move points
/// and pipes ("pipe_player", "pipe_enemy"), the enemy's cut target "human" with
/// its baked hit body and hit trigger, the cut trigger at the enemy's waist,
/// and the match controller with the touch recorder.
void BuildGame1();

}  // namespace scenes
