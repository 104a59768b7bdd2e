#include "bench/MeasuredFrame.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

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

namespace {

// One event's report line, into a fixed buffer: the frame allocates nothing for its report.
// The count is printed in full (long is 64 bits here): a clock-tick count above 2^31 is an
// ordinary frame on today's processors and must not wrap to a negative number. Without a
// count, the text given takes its place.
void FormatReportLine(char (&line)[160], const MeasuredEvents& events, int i,
                      const char* missing = nullptr) {
  const PerfEvent* event = PerfEventAt(events.events[i]);
  const char* mnemonic = event ? event->mnemonic : "";
  const char* description = event ? event->description : "";
  if (missing) {
    std::snprintf(line, sizeof line, "%s: %13s \t%s\n", mnemonic, missing, description);
  } else {
    std::snprintf(line, sizeof line, "%s: %13ld \t%s\n", mnemonic,
                  static_cast<long>(events.counts[i]), description);
  }
}

}  // namespace

void WriteCounterReport(const MeasuredEvents& events) {
  DebugOutput(kReportRule);
  char line[160];
  for (int i = 0; i < events.eventCount; ++i) {
    FormatReportLine(line, events, i);
    DebugOutput(line);
  }
  DebugOutput(kReportRule);
}

std::string CounterReportText(const MeasuredEvents& events, const CounterProblem& problemOf) {
  struct Problem {
    std::string reason;
    std::string events;  // the descriptions of the events it stops
    int count = 0;
  };
  std::vector<Problem> problems;
  std::string text = kReportRule;
  char line[160];
  for (int i = 0; i < events.eventCount; ++i) {
    std::string reason = problemOf(events.events[i]);
    FormatReportLine(line, events, i, reason.empty() ? nullptr : "not available");
    text += line;
    if (reason.empty()) continue;
    const PerfEvent* event = PerfEventAt(events.events[i]);
    auto same = std::find_if(problems.begin(), problems.end(),
                             [&](const Problem& p) { return p.reason == reason; });
    if (same == problems.end()) same = problems.insert(problems.end(), Problem{reason, "", 0});
    same->events += (same->count++ ? ", " : "") + std::string(event ? event->description : "?");
  }
  text += kReportRule;
  if (problems.size() == 1 && problems[0].count == events.eventCount) {
    text += "\nThe processor's counters are not available on this machine: " + problems[0].reason +
            ".\n";
    return text;
  }
  for (const Problem& problem : problems)
    text += "\nNot available on this machine (" + problem.events + "): " + problem.reason + ".\n";
  return text;
}

}  // namespace tav
