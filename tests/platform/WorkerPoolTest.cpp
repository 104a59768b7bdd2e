// A task that throws on a worker reaches the caller instead of ending the process, and leaves
// the pool fit for the next job.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/WorkerPool.h"

namespace tav {
namespace {

TEST(WorkerPool, ATaskThatThrowsReachesTheCallerAndStopsTheJob) {
  constexpr int kCount = 2000;
  const struct {
    int threads;
    int failing;  // the index that throws, or -1 for every index
  } cases[] = {{1, 3}, {2, 3}, {3, 3}, {3, 0}, {3, kCount - 1}, {2, -1}, {3, -1}};
  WorkerPool pool;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, failing at " << c.failing);
    pool.SetThreads(c.threads);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.Run(kCount,
                          [&](int i) {
                            if (c.failing < 0 || i == c.failing)
                              throw std::runtime_error("bad index");
                            // Slow enough that the whole job would take a second.
                            std::this_thread::sleep_for(std::chrono::microseconds(500));
                            ++ran;
                          }),
                 std::runtime_error);
    if (c.failing != kCount - 1) {
      EXPECT_LT(ran.load(), kCount / 2);
    }
    // The next job runs every index.
    std::atomic<int> after{0};
    pool.Run(kCount, [&](int) { ++after; });
    EXPECT_EQ(after.load(), kCount);
  }
}

TEST(WorkerPool, ThrowsFromAJobInsideAJob) {
  WorkerPool pool;
  pool.SetThreads(3);
  EXPECT_THROW(pool.Run(6,
                        [&](int outer) {
                          pool.Run(4, [&](int inner) {
                            if (outer == 2 && inner == 1) throw std::bad_alloc();
                          });
                        }),
               std::bad_alloc);
}

}  // namespace
}  // namespace tav
