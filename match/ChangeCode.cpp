#include "match/ChangeCode.h"

#include "match/SceneTimer.h"

void ChangeCode::Update() { match_detail::TickSceneSwitch(timer, "game 1"); }
