#pragma once

#include <string>

namespace match_flow {

/// The countdown shared by the loading and interstitial scenes: takes the
/// frame time off `timer` and, once it is at or below 0, pins it at 0 and
/// switches to `scene` (load, unload unused assets, collect garbage). Returns
/// whether it switched. A timer that starts at 0 switches on the first call.
bool TickSceneSwitch(float& timer, const std::string& scene);

}  // namespace match_flow
