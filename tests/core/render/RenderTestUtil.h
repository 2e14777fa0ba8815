/*
 * Gives the render tests one vector comparison with a tolerance.
 */
#pragma once

#include <gtest/gtest.h>

#include "core/math/Vec3.h"

namespace render_test {

// The tolerance holds per axis, not for the distance; a miss is reported and the test goes on.
inline void ExpectNear(core::Vec3 actual, core::Vec3 expected, float tol = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tol) << "expected " << expected.ToString() << " got " << actual.ToString();
  EXPECT_NEAR(actual.y, expected.y, tol) << "expected " << expected.ToString() << " got " << actual.ToString();
  EXPECT_NEAR(actual.z, expected.z, tol) << "expected " << expected.ToString() << " got " << actual.ToString();
}

}  // namespace render_test
