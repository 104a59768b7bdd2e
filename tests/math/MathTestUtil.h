/*
 * Gtest assertion helpers that compare matrices and vectors element by element within a tolerance,
 * naming the first differing element on failure, plus generators of random unit and orthogonal
 * directions. The generators draw from a caller-owned mt19937, so a test's fixed seed makes each
 * run repeat the same vectors.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "math/Matrix4.h"
#include "math/Vec.h"

namespace tav::test {

inline ::testing::AssertionResult NearMatrix(const Matrix4& a, const Matrix4& b, float tol) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // The test is negated rather than written as a greater-than, so a NaN in either matrix
      // fails, because any comparison with NaN is false.
      if (!(std::fabs(a(r, c) - b(r, c)) <= tol)) {
        return ::testing::AssertionFailure()
               << "element (" << r << ", " << c << "): " << a(r, c) << " vs " << b(r, c);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult NearVec(const Vec3& a, const Vec3& b, float tol) {
  if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                       << b.x << ", " << b.y << ", " << b.z << ")";
}

inline Vec3 RandomUnit(std::mt19937& rng) {
  // Independent normal components give a direction spread evenly over the sphere once the vector
  // is normalised.
  std::normal_distribution<float> n(0.0f, 1.0f);
  Vec3 v{n(rng), n(rng), n(rng)};
  Normalize(v);
  return v;
}

// A unit vector orthogonal to dir, for a camera's up.
inline Vec3 RandomOrthogonal(std::mt19937& rng, const Vec3& dir) {
  // The cross product with a random unit vector is orthogonal to dir, so normalising it gives a
  // usable up as long as the sample is not parallel to dir.
  Vec3 u = Cross(dir, RandomUnit(rng));
  Normalize(u);
  return u;
}

}  // namespace tav::test
