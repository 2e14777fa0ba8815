/*
 * Passes its timer to the shared scene-switch tick every frame, with "game 1" as the destination.
 */
#include "match/LoadingCode.h"

#include "match/SceneTimer.h"

void LoadingCode::Update() { match_flow::TickSceneSwitch(timer, "game 1"); }
