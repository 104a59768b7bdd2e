// Measures one interval on the platform's high-resolution counter; the view brackets each
// frame with it and prints the rate.
#pragma once

#include <cstdint>

namespace tav {

struct IntervalTimer {
  std::int64_t start = 0;      // counter value when the interval starts
  std::int64_t stop = 0;       // counter value when it ends
  std::int64_t frequency = 0;  // counter ticks per second
  // stop - start. Kept in 64 bits: the counter runs at 1 GHz, where a 32-bit difference would
  // wrap after about two seconds and turn a slow frame into a nonsense rate.
  std::int64_t ticks = 0;
  double seconds = 0.0;  // ticks / frequency

  // Queries the counter frequency once.
  IntervalTimer();

  void Start();  // start = current counter value
  void Stop();   // stop = current counter value

  // Stores ticks and seconds and answers 1 / seconds: frames per second when start and stop
  // bracket one frame. An empty interval gives infinity.
  double Rate();
};

}  // namespace tav
