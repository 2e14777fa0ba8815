/*
 * Provides the base fixture for the advertising tests: a test world, simulated SDKs in a known
 * state, and helpers that read back what the SDK recorded. Calls are requests made to the
 * mediation SDK and events are its reports, both stamped with a time, so tests can compare when a
 * report came with when the code reacted.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/services/Prefs.h"
#include "core/services/Settings.h"
#include "platform/sdk/AdMediation.h"
#include "platform/sdk/Sdk.h"
#include "tests/support/TestWorld.h"

namespace monetisation_test {

// Settings of a shipped build: real-looking keys, one distinct id per unit.
inline core::Settings TestSettings() {
  core::Settings s;
  s.adSdkKey = std::string(43, 'K') + "-" + std::string(42, '7');  // 86 characters
  s.bannerAdUnitId = "banner-unit";
  s.interstitialAdUnitId = "inter-unit";
  s.rewardedAdUnitId = "reward-unit";
  s.mrecAdUnitId = "mrec-unit";
  s.attributionApiKey = "A1B2C3D4E5F6G7H8J9K0LMNPQRSTUVWX";
  return s;
}

/// A fresh engine, fresh SDKs, an in-memory preference store and TestSettings.
class SdkWorld : public ::testing::Test {
 protected:
  SdkWorld() {
    // The SDKs are reached through process-wide instances, so calls, subscriptions and fill plans
    // would leak between tests without a reset at both ends.
    sdk::ResetAll();
    core::Prefs::Open(":memory:");
    core::Settings::SetCurrent(TestSettings());
  }
  ~SdkWorld() override {
    // The world is a member, so it is destroyed after this body: the SDKs are reset while the
    // engine's objects still exist.
    sdk::ResetAll();
    core::Settings::SetCurrent(core::Settings{});
    core::Prefs::Close();
  }

  static sdk::AdMediation& Ads() { return sdk::AdMediation::Instance(); }

  // Times of the SDK calls named `name`, in order.
  static std::vector<double> CallTimes(const std::string& name) {
    std::vector<double> out;
    for (const sdk::Call& c : Ads().Calls())
      if (c.name == name) out.push_back(c.time);
    return out;
  }
  static std::vector<double> EventTimes(const std::string& name) {
    std::vector<double> out;
    for (const sdk::Call& c : Ads().Events())
      if (c.name == name) out.push_back(c.time);
    return out;
  }
  static std::vector<std::string> CallNames() {
    std::vector<std::string> out;
    for (const sdk::Call& c : Ads().Calls()) out.push_back(c.name);
    return out;
  }
  // No captured line contains `secret`.
  bool LogHides(const std::string& secret) const {
    const auto texts = world.LogTexts();
    // An empty log also gives true, so the check means something only after the code under test
    // has logged.
    return std::none_of(texts.begin(), texts.end(),
                        [&](const std::string& t) { return t.find(secret) != std::string::npos; });
  }

  testing_support::TestWorld world;
};

}  // namespace monetisation_test
