/*
 * Tests for switching the x87 control word and MXCSR into truncation and single precision, for the
 * matching restores, and for ScopedFloatModes. The fixture saves both words before each test and
 * reloads them afterwards, so a failing test cannot leave changed modes behind. The x86-only tests
 * compare exact bit patterns from two start states and check real conversions and division; the
 * scoped test runs everywhere.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "perf/FloatModes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace tav {
namespace {

// Every test leaves the thread's control state as it found it.
class FloatModes : public ::testing::Test {
 protected:
  // The saved words are reloaded in TearDown even when an assertion aborts the test body.
  void SetUp() override { before_ = ReadFloatControlWords(); }
  void TearDown() override { LoadFloatControlWords(before_); }
  FloatControlWords before_;
};

#if defined(__x86_64__) || defined(__i386__)

// Start states: the default, and one with every other field changed (x87 round up and
// 53-bit precision, an unmasked exception; MXCSR round down with flush-to-zero and
// denormals-are-zero).
std::vector<FloatControlWords> StartStates(const FloatControlWords& normal) {
  FloatControlWords odd = normal;
  odd.x87 = static_cast<std::uint16_t>((normal.x87 & ~0x0F01) | 0x0800 | 0x0200);
  odd.mxcsr = (normal.mxcsr & ~0x6000u) | 0x2000u | 0x8040u;
  return {normal, odd};
}

TEST_F(FloatModes, SwitchesChangeOnlyTheirBitsAndRestoreBitForBit) {
  // Each start state is loaded and read back first, so the later checks compare against bits the
  // hardware actually kept.
  for (const FloatControlWords& start : StartStates(before_)) {
    SCOPED_TRACE(testing::Message() << std::hex << start.x87 << " " << start.mxcsr);
    LoadFloatControlWords(start);
    ASSERT_EQ(ReadFloatControlWords(), start);

    // The switches are undone in reverse order, and a snapshot is taken after each step.
    SetTruncation();
    const FloatControlWords truncated = ReadFloatControlWords();
    SetSinglePrecision();
    const FloatControlWords both = ReadFloatControlWords();
    RestoreSinglePrecision();
    const FloatControlWords afterPrecision = ReadFloatControlWords();
    RestoreTruncation();
    const FloatControlWords after = ReadFloatControlWords();
    // The fixture state is reloaded before the checks, so the assertions run under the test's
    // starting modes.
    LoadFloatControlWords(before_);

    // Only the rounding fields change; the unmasked exception and the flush-to-zero bits of the
    // odd state survive.
    EXPECT_EQ(truncated.x87, (start.x87 & ~kX87RoundingMask) | kX87RoundTowardZero);
    EXPECT_EQ(truncated.mxcsr, (start.mxcsr & ~kMxcsrRoundingMask) | kMxcsrRoundTowardZero);
    // Single precision clears the precision field and keeps truncation's rounding.
    EXPECT_EQ(both.x87, truncated.x87 & ~kX87PrecisionMask);
    EXPECT_EQ(both.mxcsr, truncated.mxcsr);
    EXPECT_EQ(afterPrecision, truncated);
    // The restores return exactly the state at the time of the call, not the defaults.
    EXPECT_EQ(after, start);
  }
}

TEST_F(FloatModes, SinglePrecisionAloneKeepsRounding) {
  for (const FloatControlWords& start : StartStates(before_)) {
    LoadFloatControlWords(start);
    SetSinglePrecision();
    const FloatControlWords single = ReadFloatControlWords();
    RestoreSinglePrecision();
    const FloatControlWords after = ReadFloatControlWords();
    LoadFloatControlWords(before_);
    EXPECT_EQ(single.x87 & kX87RoundingMask, start.x87 & kX87RoundingMask);
    // A zero x87 precision field means 24-bit single precision.
    EXPECT_EQ(single.x87 & kX87PrecisionMask, 0);
    EXPECT_EQ(single.mxcsr, start.mxcsr);
    EXPECT_EQ(after, start);
  }
}

TEST_F(FloatModes, ConversionsFollowTruncation) {
  // volatile stops the compiler from converting these values at compile time under the default
  // rounding.
  volatile float values[] = {2.7f, -2.7f, 2.5f};
  int rounded[3], truncated[3], converted[3];
  for (int i = 0; i < 3; ++i) rounded[i] = int(std::lrintf(values[i]));
  {
    ScopedFloatModes modes(true, false);
    for (int i = 0; i < 3; ++i) {
      truncated[i] = int(std::lrintf(values[i]));
      // _mm_cvtss_si32 rounds by MXCSR, so it checks the SSE side, while lrintf follows the
      // current rounding mode.
      converted[i] = _mm_cvtss_si32(_mm_set_ss(values[i]));
    }
  }
  EXPECT_EQ(rounded[0], 3);
  EXPECT_EQ(rounded[1], -3);
  // Round-to-nearest breaks ties to even, so 2.5 gives 2.
  EXPECT_EQ(rounded[2], 2);  // to even
  for (int i = 0; i < 3; ++i) {
    // A cast to int always truncates, so it gives the expected truncated result.
    EXPECT_EQ(truncated[i], int(values[i]));
    EXPECT_EQ(converted[i], int(values[i]));
  }
  EXPECT_EQ(std::lrintf(values[0]), 3);  // restored
}

TEST_F(FloatModes, SinglePrecisionNarrowsX87Arithmetic) {
  // long double arithmetic uses the x87 unit; volatile keeps the division at run time.
  volatile long double one = 1, three = 3;
  const long double wide = one / three;
  long double narrow;
  {
    ScopedFloatModes modes(false, true);
    narrow = one / three;
  }
  EXPECT_NE(narrow, wide);
  // With 24-bit precision, the x87 quotient rounds to the same value as float division.
  EXPECT_EQ(narrow, static_cast<long double>(1.0f / 3.0f));
  EXPECT_EQ(one / three, wide);
}

#endif

TEST_F(FloatModes, ScopedSwitchesRestore) {
  for (bool truncate : {false, true})
    for (bool single : {false, true}) {
      { ScopedFloatModes modes(truncate, single); }
      // Every combination, including neither switch, must leave both words unchanged once the
      // scope ends.
      EXPECT_EQ(ReadFloatControlWords(), before_);
    }
}

}  // namespace
}  // namespace tav
