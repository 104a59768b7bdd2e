/*
 * Samples the high-resolution counter at Start and Stop; Rate divides the difference by the
 * frequency.
 */
#include "perf/IntervalTimer.h"

#include "platform/Clock.h"

namespace tav {

IntervalTimer::IntervalTimer() : frequency(HighResolutionFrequency()) {}

void IntervalTimer::Start() {
  start = HighResolutionCounter();
}

void IntervalTimer::Stop() {
  stop = HighResolutionCounter();
}

double IntervalTimer::Rate() {
  ticks = stop - start;
  seconds = static_cast<long double>(ticks) / static_cast<long double>(frequency);
  // E.g. 16,000,000 ticks at 1 GHz: 0.016 s, 62.5.
  return 1.0 / seconds;
}

}  // namespace tav
