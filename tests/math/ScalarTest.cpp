/*
 * Tests of scalar helpers: 2x2 and 3x3 determinants, float-to-byte clamping, setting a bit with a
 * wrapped index, and bin lookup in a boundary table. They also cover mapping eye-space depth to
 * NDC and back for perspective and orthographic projection, and decoding quantised depth into the
 * NDC range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "math/Scalar.h"

namespace tav {
namespace {

TEST(Scalar, DeterminantsOfSmallMatrices) {
  EXPECT_EQ(Det2(1, 2, 3, 4), -2.0f);
  // Columns (1, 0, 0), (0, 2, 0), (5, 0, 3): upper triangular as rows.
  EXPECT_EQ(Det3(1, 0, 0, 0, 2, 0, 5, 0, 3), 6.0f);
  // Swapping two columns flips the sign.
  EXPECT_EQ(Det3(0, 2, 0, 1, 0, 0, 5, 0, 3), -6.0f);
}

TEST(Scalar, ClampToByteTruncatesThenClamps) {
  struct Case {
    float x;
    int expected;
  };
  // The value is truncated before it is clamped: 255.9 gives 255, 0.99 and 128.5 give 0 and 128,
  // extremes go to 0 or 255, and NaN gives 0.
  const Case cases[] = {
      {255.9f, 255},  {-0.5f, 0},
      {300.0f, 255},  {0.99f, 0},
      {254.99f, 254}, {-1e30f, 0},
      {1e30f, 255},   {-255.0f, 0},
      {128.5f, 128},  {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ClampToByte(c.x), c.expected) << "x = " << c.x;
}

TEST(Scalar, SetBitWrapsTheIndex) {
  uint32_t mask = 0;
  SetBit(mask, 0);
  SetBit(mask, 31);
  // The index is taken modulo 32, so bits 0, 31 and 1 combine to 0x80000003.
  SetBit(mask, 33);  // same as bit 1
  EXPECT_EQ(mask, 0x80000003u);
}

TEST(Scalar, FindBinUsesUpperBoundaries) {
  const float table[] = {0, 10, 20, 30};
  struct Case {
    float x;
    unsigned bin;
  };
  // A value on a boundary goes to the higher bin (10 gives 1), and values outside the table clamp
  // to the first or last of the 3 bins (-7 gives 0; 30 and 99 give 2).
  const Case cases[] = {{5, 0}, {10, 1}, {25, 2}, {99, 2}, {-7, 0}, {30, 2}, {19.999f, 1}};
  for (const Case& c : cases) EXPECT_EQ(FindBin(c.x, table, 3), c.bin) << "x = " << c.x;
  // An empty table answers bin 0 rather than an out-of-range index.
  EXPECT_EQ(FindBin(5.0f, table, 0), 0u);
  EXPECT_EQ(FindBin(5.0f, table, -2), 0u);
}

TEST(Scalar, PerspectiveDepthRoundTrip) {
  const float n = 1.0f, f = 1000.0f;
  EXPECT_FLOAT_EQ(PerspectiveDepthToNdc(-n, n, f), -1.0f);
  EXPECT_FLOAT_EQ(PerspectiveDepthToNdc(-f, n, f), 1.0f);
  // Eye-space z is negative in front of the eye: -n maps to -1 and -f maps to +1.
  EXPECT_FLOAT_EQ(NdcToPerspectiveDepth(PerspectiveDepthToNdc(-1.0f, n, f), n, f), -1.0f);
  EXPECT_FLOAT_EQ(NdcToPerspectiveDepth(1.0f, n, f), -f);
  for (float z : {-1.5f, -3.0f, -10.0f, -99.0f, -500.0f, -999.0f}) {
    const float d = PerspectiveDepthToNdc(z, n, f);
    EXPECT_GT(d, -1.0f);
    EXPECT_LT(d, 1.0f);
    // The tolerance grows with |z| because perspective NDC depth resolves distant depths more
    // coarsely.
    EXPECT_NEAR(NdcToPerspectiveDepth(d, n, f), z, std::fabs(z) * 1e-4f) << "z = " << z;
  }
}

TEST(Scalar, OrthoDepthIsLinear) {
  EXPECT_FLOAT_EQ(OrthoDepthToNdc(-2.0f, 2.0f, 10.0f), -1.0f);
  EXPECT_FLOAT_EQ(OrthoDepthToNdc(-10.0f, 2.0f, 10.0f), 1.0f);
  // The mapping is linear, so -6, midway between -2 and -10, maps to 0.
  EXPECT_FLOAT_EQ(OrthoDepthToNdc(-6.0f, 2.0f, 10.0f), 0.0f);
}

TEST(Scalar, DecodeDepthSpansNdcRange) {
  EXPECT_EQ(DecodeDepth(0), -1.0f);
  // Quantised 0 decodes to -1 and kMaxQuantisedDepth decodes to about +1, so stored depths span
  // the whole NDC range.
  EXPECT_NEAR(DecodeDepth(kMaxQuantisedDepth), 1.0f, 1e-6f);
  // The near plane of a stored depth is the eye distance n.
  EXPECT_FLOAT_EQ(NdcToPerspectiveDepth(DecodeDepth(0), 1.0f, 1000.0f), -1.0f);
}

}  // namespace
}  // namespace tav
