/*
 * Puts the engine in a known state with a fixed random seed, advances it frame by frame, and keeps
 * stderr quiet until destruction while the log capture still serves Errors.
 */
#include "tests/support/TestWorld.h"

#include "core/Startup.h"
#include "core/engine/Time.h"
#include "core/math/Random.h"

namespace testing_support {

TestWorld::TestWorld() {
  core::StartEngine();
  core::Engine::Reset();
  core::Random::InitState(0);
  core::Log::SetStderrEnabled(false);
}

TestWorld::~TestWorld() {
  core::Engine::Reset();
  core::Log::SetStderrEnabled(true);
}

void TestWorld::Step(int frames) { core::Engine::RunFrames(frames); }

void TestWorld::StepSeconds(float seconds) {
  // The small slack keeps rounding in the summed frame times from costing an extra frame; zero or
  // negative seconds run none.
  const double end = core::Time::FrameGameTime() + seconds - 1e-6;
  while (core::Time::FrameGameTime() < end) core::Engine::Frame();
}

void TestWorld::Load(const std::string& name, core::SceneManager::Builder builder) {
  core::SceneManager::Register(name, std::move(builder));
  core::SceneManager::LoadSceneNow(name);
}

std::vector<std::string> TestWorld::Errors() const {
  std::vector<std::string> out;
  for (const auto& l : log_.Lines())
    if (l.level == core::LogLevel::Error) out.push_back(l.text);
  return out;
}

}  // namespace testing_support
