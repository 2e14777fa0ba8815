#pragma once

namespace core::gfx {
class UiPainter;
}

namespace app {

/// Draws the ad stand-in's banner, medium rectangle and full-screen ads where
/// real ads would be, each labelled as a placeholder: the banner at its anchor
/// (bottom centre), the medium rectangle centred (or where it was moved), a
/// showing interstitial or rewarded ad over the whole screen with a close
/// button. Reads the ad unit ids from the scene's MaxCode; draws nothing
/// without one.
void DrawAdPlaceholders(core::gfx::UiPainter& painter);

}  // namespace app
