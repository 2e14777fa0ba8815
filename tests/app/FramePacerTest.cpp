#include <gtest/gtest.h>

#include "app/FramePacer.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

// The desktop loop's questions: how long to wait, and whether a frame is too late to draw.
TEST(FramePacer, WaitsUntilEachFrameIsDueAndSkipsDrawingWhenAFrameLate) {
  const app::FramePacer pacer(kFrame);
  EXPECT_DOUBLE_EQ(pacer.WaitFor(0, 0.0), 0.0);
  EXPECT_NEAR(pacer.WaitFor(3, 0.02), 3 * kFrame - 0.02, 1e-12);
  EXPECT_DOUBLE_EQ(pacer.WaitFor(3, 1.0), 0.0);
  EXPECT_FALSE(pacer.Behind(3, 3 * kFrame + 0.5 * kFrame));
  EXPECT_TRUE(pacer.Behind(3, 3 * kFrame + 1.5 * kFrame));
}

// An outside loop (animation frames at any rate) runs what is due per call:
// game time keeps to real time without waiting, and catches up after a stall.
TEST(FramePacer, AnOutsideLoopRunsTheFramesDuePerCall) {
  const app::FramePacer pacer(kFrame);
  int run = 0;
  for (int call = 0; call < 120; ++call) run += pacer.Due(run, call / 120.0);  // 120 Hz callbacks for 1 s
  EXPECT_EQ(run, 60);
  EXPECT_EQ(pacer.Due(run, 0.999), 0);  // early: nothing
  EXPECT_EQ(pacer.Due(run, 1.5), 31);   // a half-second stall is made up at once
  EXPECT_EQ(pacer.Due(0, -1.0), 0);
  const struct {
    int run;
    double now;
    int due;
  } cases[] = {{0, 0.0, 1}, {1, 0.5 * kFrame, 0}, {1, kFrame, 1}, {10, 20 * kFrame + 1e-9, 11}};
  for (const auto& c : cases) EXPECT_EQ(pacer.Due(c.run, c.now), c.due) << c.run << " at " << c.now;
}

}  // namespace
