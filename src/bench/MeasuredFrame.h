// The measured frame: the current view rendered once for each pair of processor events that
// the two programmable counters can watch together, then a table of event names and counts on
// the debug output channel. The frame loop runs it instead of the plain frame while
// "Instrument" is on, and "Run test" runs it once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "perf/PerfEvent.h"

namespace tav {

// The events of the last measured frame and their counts. The view keeps one; it holds the
// figures of the last measured frame until the next one replaces them.
struct MeasuredEvents {
  std::int32_t eventCount = 0;                         // events in use, taken in pairs
  std::array<std::int32_t, kPerfEventCount> events{};  // rows of the event table
  std::array<std::int64_t, kPerfEventCount> counts{};  // count of events[i]
};

// The report's events in pair order: (clock ticks, data memory references), (L1 lines
// allocated, L2 requests), (L2 request misses, L2 lines allocated).
inline constexpr std::array<std::int32_t, 6> kReportEvents = {
    kEventClockticks,      kEventDataMemoryReferences, kEventL1LinesAllocated,
    kEventL2CacheRequests, kEventL2CacheMisses,        kEventL2LinesAllocated};

// Counts two events (rows of the event table) over one call of render.
using PairCounter = std::function<std::array<std::int64_t, 2>(int firstEvent, int secondEvent,
                                                              const std::function<void()>& render)>;

// Counts through the kernel's performance events; events the kernel refuses count 0.
std::array<std::int64_t, 2> CountWithKernel(int firstEvent, int secondEvent,
                                            const std::function<void()>& render);

// The arithmetic modes of the view that the renders run under.
struct FloatModeOptions {
  bool truncate = true;
  bool singlePrecision = true;
};

// Renders the frame once per event pair (renderOnce draws without presenting), counting the
// pair's events into events.counts, writes the report, restores the arithmetic modes and only
// then presents. The counter connection is opened first; without counters every count is 0 and
// the report still appears.
void RunInstrumentedFrame(MeasuredEvents& events, FloatModeOptions modes,
                          const std::function<void()>& renderOnce,
                          const std::function<void()>& present,
                          const PairCounter& counter = CountWithKernel);

// Writes the report to the debug output channel, one line per call: a dashed line, one line
// per event (mnemonic, count right-aligned in 13 characters, description), a dashed line.
void WriteCounterReport(const MeasuredEvents& events);

// Why an event (a row of the event table) cannot be counted here, or an empty string.
using CounterProblem = std::function<std::string(int eventIndex)>;

// The report as a dialog shows it: the lines of WriteCounterReport, with "not available" in
// place of the count of an event this machine cannot count, then a line saying why.
std::string CounterReportText(const MeasuredEvents& events, const CounterProblem& problemOf);

inline constexpr char kReportRule[] = "-------------------------------------\n";

}  // namespace tav
