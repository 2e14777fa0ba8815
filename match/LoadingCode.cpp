#include "match/LoadingCode.h"

#include "match/SceneTimer.h"

void LoadingCode::Update() { match_detail::TickSceneSwitch(timer, "game 1"); }
