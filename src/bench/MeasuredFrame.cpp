#include "bench/MeasuredFrame.h"

#include <cstdio>

#include "perf/CounterDriver.h"
#include "perf/FloatModes.h"
#include "perf/KernelCounters.h"
#include "platform/Debug.h"

namespace tav {

std::array<std::int64_t, 2> CountWithKernel(int firstEvent, int secondEvent,
                                            const std::function<void()>& render) {
  CounterPair pair(firstEvent, secondEvent);
  pair.Start();
  render();
  pair.Stop();
  return pair.Read();
}

void RunInstrumentedFrame(MeasuredEvents& events, FloatModeOptions modes,
                          const std::function<void()>& renderOnce,
                          const std::function<void()>& present, const PairCounter& counter) {
  events.eventCount = static_cast<std::int32_t>(kReportEvents.size());
  for (std::size_t i = 0; i < kReportEvents.size(); ++i) events.events[i] = kReportEvents[i];

  // Without a counter driver the frame is measured and reported all the same.
  (void)OpenCounters();

  {
    ScopedFloatModes floatModes(modes.truncate, modes.singlePrecision);
    for (int i = 0; i + 1 < events.eventCount; i += 2) {
      const std::array<std::int64_t, 2> counts =
          counter(events.events[i], events.events[i + 1], renderOnce);
      events.counts[i] = counts[0];
      events.counts[i + 1] = counts[1];
    }
    WriteCounterReport(events);
  }
  // The modes are back as they were before the frame is shown.
  present();
}

void WriteCounterReport(const MeasuredEvents& events) {
  DebugOutput(kReportRule);
  // Formatted into a fixed buffer: the frame allocates nothing for its report. The count is
  // printed in full (long is 64 bits here): a clock-tick count above 2^31 is an ordinary
  // frame on today's processors and must not wrap to a negative number.
  char line[160];
  for (int i = 0; i < events.eventCount; ++i) {
    const PerfEvent* event = PerfEventAt(events.events[i]);
    std::snprintf(line, sizeof line, "%s: %13ld \t%s\n", event ? event->mnemonic : "",
                  static_cast<long>(events.counts[i]), event ? event->description : "");
    DebugOutput(line);
  }
  for (std::size_t i = 0; i < kSplatLabels.size(); ++i) {
    std::snprintf(line, sizeof line, "%s: %lld\n", kSplatLabels[i],
                  static_cast<long long>(events.splats[i]));
    DebugOutput(line);
  }
  DebugOutput(kReportRule);
}

}  // namespace tav
