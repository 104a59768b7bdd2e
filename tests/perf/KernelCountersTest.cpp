#include <gtest/gtest.h>

#include <linux/perf_event.h>

#include <set>

#include "perf/KernelCounters.h"
#include "perf/PerfEvent.h"

namespace tav {
namespace {

// Some work the counters can see.
double Spin(int rounds) {
  volatile double sum = 0;
  for (int i = 0; i < rounds; ++i) sum = sum + i * 0.5;
  return sum;
}

TEST(KernelCounters, MapCoversTheReportEventsOnce) {
  std::set<int> rows;
  for (const KernelEventMapping& mapping : KernelEventMap()) {
    EXPECT_TRUE(rows.insert(mapping.eventIndex).second);
    EXPECT_GE(mapping.eventCount, 1);
    EXPECT_LE(mapping.eventCount, 2);
    EXPECT_EQ(FindKernelEvent(mapping.eventIndex), &mapping);
  }
  EXPECT_EQ(rows,
            (std::set<int>{kEventClockticks, kEventDataMemoryReferences, kEventL1LinesAllocated,
                           kEventL2CacheRequests, kEventL2CacheMisses, kEventL2LinesAllocated}));
  EXPECT_EQ(FindKernelEvent(0), nullptr);
}

// The open, enable, read and close path on the task clock, which every kernel offers even
// where hardware counters are hidden.
TEST(KernelCounters, TaskClockPlumbing) {
  KernelCounter counter({PERF_TYPE_SOFTWARE, PERF_COUNT_SW_TASK_CLOCK});
  if (!counter.Available()) GTEST_SKIP() << "perf_event_open is not permitted here";
  EXPECT_EQ(counter.Read(), 0);  // opened disabled
  counter.Start();
  Spin(2'000'000);
  counter.Stop();
  const std::int64_t first = counter.Read();
  EXPECT_GT(first, 0);
  Spin(2'000'000);
  EXPECT_EQ(counter.Read(), first);  // stopped counters stand still

  counter.Start();  // resets
  counter.Stop();
  EXPECT_LT(counter.Read(), first);

  KernelCounter moved = std::move(counter);
  EXPECT_TRUE(moved.Available());
  EXPECT_FALSE(counter.Available());
  EXPECT_EQ(counter.Read(), 0);
}

TEST(KernelCounters, RefusedEventsReadZero) {
  KernelCounter refused({PERF_TYPE_MAX + 7, 0});
  EXPECT_FALSE(refused.Available());
  refused.Start();
  refused.Stop();
  EXPECT_EQ(refused.Read(), 0);
}

TEST(KernelCounters, PairCountsWhereTheKernelAllows) {
  // Row 0 has no kernel counterpart, so its slot always reads 0.
  CounterPair pair(kEventClockticks, 0);
  EXPECT_FALSE(pair.Available(1));
  pair.Start();
  Spin(2'000'000);
  pair.Stop();
  auto [clockticks, none] = pair.Read();
  EXPECT_EQ(none, 0);
  if (pair.Available(0))
    EXPECT_GT(clockticks, 0);
  else
    EXPECT_EQ(clockticks, 0);  // a machine without hardware counters

  CounterPair report(kEventDataMemoryReferences, kEventL2LinesAllocated);
  report.Start();
  Spin(1000);
  report.Stop();
  for (std::int64_t value : report.Read()) EXPECT_GE(value, 0);
}

// On this machine: the kernel either counts an event or says why not, in words.
TEST(KernelCounters, AProblemIsEmptyOrAReason) {
  for (int event : {kEventClockticks, kEventDataMemoryReferences, kEventL1LinesAllocated,
                    kEventL2CacheRequests, kEventL2CacheMisses, kEventL2LinesAllocated}) {
    std::string problem = KernelCounterProblem(event);
    CounterPair pair(event, event);
    EXPECT_EQ(problem.empty(), pair.Available(0)) << event << ": " << problem;
  }
  EXPECT_EQ(KernelCounterProblem(1), "the kernel has no counterpart for them");
}

}  // namespace
}  // namespace tav
