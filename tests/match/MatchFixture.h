#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "core/engine/Component.h"
#include "core/engine/Engine.h"
#include "core/services/Prefs.h"
#include "core/services/Settings.h"
#include "core/services/SystemInfo.h"
#include "match/FixAspectFor2DCamera.h"
#include "tests/support/TestWorld.h"

namespace match_test {

/// Runs `action` from its first Update, as a UI click handler would.
class CallInUpdate : public core::Behaviour {
 public:
  explicit CallInUpdate(std::function<void()> action) : action_(std::move(action)) {}
  void Update() override {
    if (action_) std::exchange(action_, nullptr)();
  }

 private:
  std::function<void()> action_;
};

/// Counts its Updates, to see how many frames a scene ran.
class UpdateCounter : public core::Behaviour {
 public:
  explicit UpdateCounter(int& count) : count_(&count) {}
  void Update() override { ++*count_; }

 private:
  int* count_;
};

/// A fresh engine with an empty in-memory preference store, default
/// settings, the machine's own system info and unfitted camera sizes.
class MatchTest : public ::testing::Test {
 protected:
  MatchTest() {
    core::Prefs::Open(":memory:");
    core::Settings::SetCurrent({});
    core::SystemInfo::ResetOverrides();
    FixAspectFor2DCamera::ResetClassSizes();
  }
  ~MatchTest() override {
    core::Prefs::Close();
    core::Settings::SetCurrent({});
    core::SystemInfo::ResetOverrides();
    FixAspectFor2DCamera::ResetClassSizes();
  }

  /// Calls `action` inside the next frame, then finishes that frame.
  void StepCalling(std::function<void()> action) {
    auto& caller = core::CreateObject("Caller").AddComponent<CallInUpdate>(std::move(action));
    core::DontDestroyOnLoad(caller.sceneObject());
    world.Step();
    core::Destroy(caller.sceneObject());
  }

  testing_support::TestWorld world;
};

}  // namespace match_test
