/*
 * Snaps to the target's current position, keeping no state between frames.
 */
#include "behaviours/LookAtCode.h"

void LookAtCode::Update() { transform().LookAt(lookTransform->Position(), core::Vec3::Up()); }
