#pragma once

#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/log/Log.h"

namespace testing_support {

/// A fresh engine for one test: resets the engine and the random generator on
/// construction and again on destruction, captures every log line, and steps frames.
class TestWorld {
 public:
  TestWorld();
  ~TestWorld();
  TestWorld(const TestWorld&) = delete;
  TestWorld& operator=(const TestWorld&) = delete;

  /// Runs `frames` engine frames.
  void Step(int frames = 1);
  /// Runs frames until `seconds` of game time have passed.
  void StepSeconds(float seconds);
  /// Registers a scene and loads it now.
  void Load(const std::string& name, core::SceneManager::Builder builder);

  core::LogCapture& Log() { return log_; }
  std::vector<std::string> LogTexts() const { return log_.Texts(); }
  /// Error-level lines captured so far.
  std::vector<std::string> Errors() const;

 private:
  core::LogCapture log_;
};

}  // namespace testing_support
