/*
 * Reads CLOCK_MONOTONIC as seconds times 1e9 plus nanoseconds, one nanosecond count.
 */
#include "platform/Clock.h"

#include <time.h>

namespace tav {

std::int64_t HighResolutionCounter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * HighResolutionFrequency() + now.tv_nsec;
}

}  // namespace tav
