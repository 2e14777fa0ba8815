#include "app/AdPlaceholders.h"

#include <algorithm>

#include "core/engine/Engine.h"
#include "core/gfx/UiPainter.h"
#include "core/ui/Screen.h"
#include "monetisation/MaxCode.h"
#include "platform/sdk/AdMediation.h"

namespace app {

namespace {

// A rect of w x h (in the phone's density-independent units) at a screen anchor.
core::Rect AtAnchor(sdk::AdViewPosition position, float w, float h) {
  const float sw = static_cast<float>(core::Screen::Width()), sh = static_cast<float>(core::Screen::Height());
  const float unit = sw / 360.0f;  // the phone's width is 360 units
  // On a screen 1080 wide the unit is 3, so a 320 x 50 banner becomes 960 x 150 pixels.
  w = std::min(w * unit, sw);
  h *= unit;
  // Relies on the enum's order, three columns to a row: value 7 is column 1, row 2, so x is
  // centred and y is 0.
  const int p = static_cast<int>(position);
  const float x = (p % 3 == 0) ? 0.0f : (p % 3 == 1) ? (sw - w) * 0.5f : sw - w;
  const float y = (p / 3 == 0) ? sh - h : (p / 3 == 1) ? (sh - h) * 0.5f : 0.0f;
  return {x, y, w, h};
}

void Placeholder(core::gfx::UiPainter& painter, const core::Rect& r, const sdk::Color& background, const char* label,
                 int textSize) {
  // A background with zero alpha counts as not set and gets the dark grey instead.
  const core::Rgba face = background.a > 0.0f ? core::Rgba{background.r, background.g, background.b, background.a}
                                              : core::Rgba{0.15f, 0.15f, 0.15f, 0.92f};
  painter.FillRect(r, face);
  painter.FrameRect(r, {1.0f, 0.8f, 0.2f, 1.0f}, 3.0f);
  painter.Text(r, label, textSize, {1.0f, 0.85f, 0.3f, 1.0f});
}

}  // namespace

void DrawAdPlaceholders(core::gfx::UiPainter& painter) {
  const MaxCode* max = core::FindObjectOfType<MaxCode>(true);
  if (!max) return;
  sdk::AdMediation& ads = sdk::AdMediation::Instance();
  const float unit = static_cast<float>(core::Screen::Width()) / 360.0f;
  if (const auto banner = ads.Banner(max->bannerAdUnitId); banner && banner->visible)
    Placeholder(painter, AtAnchor(banner->position, 320, 50), banner->backgroundColor, "Banner ad (placeholder)",
                static_cast<int>(14 * unit));
  if (const auto mrec = ads.MRec(max->mrecAdUnitId); mrec && mrec->visible)
    Placeholder(painter, AtAnchor(mrec->position, 300, 250), mrec->backgroundColor, "Medium rectangle (placeholder)",
                static_cast<int>(14 * unit));
  const auto interstitial = ads.FullScreen(sdk::AdFormat::Interstitial, max->interstitialAdUnitId);
  const auto rewarded = ads.FullScreen(sdk::AdFormat::Rewarded, max->rewardedAdUnitId);
  // If both formats are showing, the single box carries the interstitial's label.
  const bool interstitialShowing = interstitial && interstitial->showing;
  if (interstitialShowing || (rewarded && rewarded->showing)) {
    const core::Rect screen = core::Screen::FullRect();
    Placeholder(painter, screen, {0.05f, 0.05f, 0.08f, 0.96f},
                interstitialShowing ? "Interstitial ad (placeholder)" : "Rewarded ad (placeholder)",
                static_cast<int>(20 * unit));
    // The close button of a full-screen ad; the stand-in closes it itself when its time is up.
    const float side = 36.0f * unit;
    const core::Rect close{screen.XMax() - side - 8 * unit, screen.YMax() - side - 8 * unit, side, side};
    painter.FillRect(close, {0.9f, 0.9f, 0.9f, 1.0f});
    painter.Text(close, "X", static_cast<int>(24 * unit), {0.1f, 0.1f, 0.1f, 1.0f});
  }
}

}  // namespace app
