// What a body throws on ForEachIndex's threads reaches the caller, which refuses its input as
// it would had the work run on its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "make/Parallel.h"

namespace tav::make {
namespace {

TEST(ForEachIndex, ABodyThatThrowsReachesTheCallerAndStopsTheOthers) {
  constexpr int kCount = 2000;
  const struct {
    unsigned threads;
    int failing;  // the index that throws, or -1 for every index
    bool progress;
  } cases[] = {{1, 3, false}, {2, 3, false},  {3, 3, false}, {3, 3, true},
               {3, 0, true},  {2, -1, false}, {3, -1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, failing at " << c.failing
                                    << (c.progress ? ", with progress" : ""));
    std::atomic<int> ran{0};
    const std::function<void(double)> progress = [](double) {};
    EXPECT_THROW(ForEachIndex(kCount, c.threads, c.progress ? progress : nullptr,
                              [&](int i) {
                                if (c.failing < 0 || i == c.failing)
                                  throw std::runtime_error("bad index");
                                // Slow enough that the whole run would take a second.
                                std::this_thread::sleep_for(std::chrono::microseconds(500));
                                ++ran;
                              }),
                 std::runtime_error);
    EXPECT_LT(ran.load(), kCount / 2);
  }
}

TEST(ForEachIndex, AProgressReportThatThrowsStopsTheWorkers) {
  std::atomic<int> ran{0};
  EXPECT_THROW(ForEachIndex(
                   2000, 2, [](double) { throw std::runtime_error("cancelled"); },
                   [&](int) {
                     std::this_thread::sleep_for(std::chrono::microseconds(500));
                     ++ran;
                   }),
               std::runtime_error);
  EXPECT_LT(ran.load(), 1000);
}

}  // namespace
}  // namespace tav::make
