/*
 * Passes its timer and scene name to TickSceneSwitch each frame.
 */
#include "scenes/LeadOnCode.h"

#include "match/SceneTimer.h"

namespace scenes {

void LeadOnCode::Update() { match_flow::TickSceneSwitch(timer, sceneName); }

}  // namespace scenes
