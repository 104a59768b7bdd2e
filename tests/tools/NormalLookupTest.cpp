// The cube-map table of normal classes must answer exactly what testing all 64 classes
// answers: for any direction (unit or not, on cell edges and cube edges, degenerate), for
// capture directions of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "image/NormalTable.h"
#include "make/Encode.h"
#include "make/NormalLookup.h"

namespace tav::make {
namespace {

TEST(NormalLookup, AnswersWhatTestingEveryClassAnswers) {
  std::mt19937 rng(11);
  std::normal_distribution<float> gauss;
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<Vec3> captureDirs = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0.3f, -0.5f, 0.8f}};
  for (int i = 0; i < 4; ++i)
    captureDirs.push_back(Normalized({gauss(rng), gauss(rng), gauss(rng)}));
  // Directions through cell and face edges of the table, the table's own normals, axes,
  // diagonals and degenerate vectors, then random ones of several lengths.
  std::vector<Vec3> normals = {{1, 0, 0},
                               {0, -1, 0},
                               {0, 0, 1},
                               {1, 1, 0},
                               {1, 1, 1},
                               {-1, 1, -1},
                               {0.5f, 0.25f, 1},
                               {0, 0, 0},
                               {1e-30f, 0, 0},
                               {std::numeric_limits<float>::quiet_NaN(), 0, 1},
                               {std::numeric_limits<float>::infinity(), 0, 0},
                               {-0.0f, 0, -1}};
  for (const Vec3& n : kNormalTable) {
    normals.push_back(n);
    normals.push_back(-1.0f * n);
  }
  for (int k = 0; k <= 16; ++k) {
    const float t = -1.0f + 2.0f * static_cast<float>(k) / 16.0f;
    normals.push_back({1.0f, t, 0.3f});
    normals.push_back({t, -1.0f, t});
  }
  for (int i = 0; i < 20000; ++i) {
    const Vec3 v{gauss(rng), gauss(rng), gauss(rng)};
    const float length = i % 3 == 0 ? 1.0f : (i % 3 == 1 ? 0.01f : 40.0f);
    normals.push_back(length * Normalized(v));
  }
  for (const Vec3& dir : captureDirs) {
    const NormalLookup lookup(dir, kMinFacing);
    int mismatches = 0;
    for (const Vec3& n : normals) {
      const std::uint32_t expected = NearestNormalClass(n, dir);
      if (lookup.Nearest(n) != expected && ++mismatches <= 3) {
        ADD_FAILURE() << "normal " << n.x << "," << n.y << "," << n.z << " capture " << dir.x << ","
                      << dir.y << "," << dir.z << ": " << lookup.Nearest(n) << " not " << expected;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

}  // namespace
}  // namespace tav::make
