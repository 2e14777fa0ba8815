#include "core/engine/Job.h"

#include "core/engine/Time.h"

namespace core {

void NextFrame::await_suspend(Job::Handle h) const noexcept {
  auto& p = h.promise();
  p.wait = JobWait::NextFrame;
  p.waitFrame = Time::FrameCount();
}

void WaitForSeconds::await_suspend(Job::Handle h) const noexcept {
  auto& p = h.promise();
  p.wait = JobWait::Seconds;
  p.waitFrame = Time::FrameCount();
  // Frame time, not the physics step's: jobs advance in the frame's job step.
  p.resumeAt = Time::FrameGameTime() + static_cast<double>(seconds);
}

void EndOfFrame::await_suspend(Job::Handle h) const noexcept {
  auto& p = h.promise();
  p.wait = JobWait::EndOfFrame;
  p.waitFrame = Time::FrameCount();
}

}  // namespace core
