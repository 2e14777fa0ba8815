/*
 * Passes its timer to the shared scene-switch tick every frame, with "game 1" as the target.
 */
#include "match/ChangeCode.h"

#include "match/SceneTimer.h"

void ChangeCode::Update() { match_flow::TickSceneSwitch(timer, "game 1"); }
