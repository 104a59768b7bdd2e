/*
 * Checks IntervalTimer: construction sets only the counter frequency, Rate sets ticks to stop
 * minus start and seconds to ticks over frequency and returns one over seconds, and Start and Stop
 * read the live counter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "perf/IntervalTimer.h"
#include "platform/Clock.h"

namespace tav {
namespace {

TEST(IntervalTimer, ConstructionQueriesOnlyTheFrequency) {
  IntervalTimer timer;
  EXPECT_EQ(timer.start, 0);
  EXPECT_EQ(timer.stop, 0);
  EXPECT_EQ(timer.frequency, HighResolutionFrequency());
}

TEST(IntervalTimer, Rate) {
  IntervalTimer timer;
  timer.start = timer.stop = 123456789;
  // Equal stamps give zero ticks, so Rate returns infinity instead of a finite number.
  EXPECT_TRUE(std::isinf(timer.Rate()));
  EXPECT_EQ(timer.ticks, 0);
  EXPECT_EQ(timer.seconds, 0.0);

  // frequency / 50 ticks is 0.02 seconds, so Rate is 50.
  timer.stop = timer.start + timer.frequency / 50;
  EXPECT_DOUBLE_EQ(timer.Rate(), 50.0);
  EXPECT_DOUBLE_EQ(timer.seconds, 0.02);

  // A five-second frame: more ticks than 31 bits hold at the counter's rate, still exact.
  timer.start = (std::int64_t{1} << 32) - 1000;
  timer.stop = timer.start + 5 * timer.frequency;
  EXPECT_DOUBLE_EQ(timer.Rate(), 0.2);
  EXPECT_EQ(timer.ticks, 5 * timer.frequency);
}

TEST(IntervalTimer, StartAndStopReadTheCounter) {
  IntervalTimer timer;
  timer.Start();
  timer.Stop();
  EXPECT_GT(timer.start, 0);
  EXPECT_GE(timer.stop, timer.start);
}

}  // namespace
}  // namespace tav
