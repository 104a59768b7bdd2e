// The high-resolution counter: CLOCK_MONOTONIC in nanoseconds.
#pragma once

#include <cstdint>

namespace tav {

// Current reading of the monotonic counter, in ticks of HighResolutionFrequency().
std::int64_t HighResolutionCounter();

// Ticks per second of HighResolutionCounter() (nanosecond ticks: 1,000,000,000).
constexpr std::int64_t HighResolutionFrequency() {
  return 1'000'000'000;
}

}  // namespace tav
