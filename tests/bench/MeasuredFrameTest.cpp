/*
 * Tests RunInstrumentedFrame, which renders once for each pair of counted events, prints the six
 * counts as a framed report through the debug output, and only then presents. It also tests
 * CounterReportText, which formats the same counts for a dialog. FakeCounts can be injected to run
 * the render and return fixed counts, making the report text exact. Without it, the machine's own
 * counters are read and only the layout is checked.
 */
#include "bench/MeasuredFrame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "perf/FloatModes.h"

namespace tav {
namespace {

using testing::DebugCalls;

// Stands in for the counters: each event counts 1000 times its table row, except clock ticks,
// which count more than 32 bits hold.
std::array<std::int64_t, 2> FakeCounts(int first, int second, const std::function<void()>& render) {
  // Every call runs the render before returning, so three calls give three renders. Clock ticks
  // return 5,000,000,123, which is above 2^32, so counts kept in 32 bits would be caught.
  render();
  auto count = [](int event) -> std::int64_t {
    return event == kEventClockticks ? 5'000'000'123LL : 1000LL * event;
  };
  return {count(first), count(second)};
}

TEST(MeasuredFrame, ReportHasEightLinesInPairOrderBeforeThePresent) {
  std::vector<std::string> log;
  MeasuredEvents events;
  {
    DebugCalls debug;
    // Each debug call is inserted just before the last log entry, "present". The expected list
    // therefore shows the report landing after the third render and before presenting.
    RunInstrumentedFrame(
        events, {false, false}, [&] { log.push_back("render"); }, [&] { log.push_back("present"); },
        FakeCounts);
    // The report lines land between the last render and the present.
    for (const std::string& call : debug.calls) log.insert(log.end() - 1, call);
  }

  // Rows follow the order of the pairs: the first render counts CLOCK and DMREF, the second DCALO
  // and L2DCR, and the third L2CMS and L2ALO. Counts are right-aligned in a fixed-width field.
  const std::vector<std::string> expected = {
      "render",
      "render",
      "render",
      "-------------------------------------\n",
      "P6_CLOCK:    5000000123 \tClockticks\n",
      "P6_DMREF:         24000 \tData Memory References\n",
      "P6_DCALO:         25000 \tL1 Lines Allocated\n",
      "P6_L2DCR:         23000 \tL2 Cache Requests\n",
      "P6_L2CMS:         22000 \tL2 Cache Request Misses\n",
      "P6_L2ALO:         12000 \tL2 Lines Allocated\n",
      "-------------------------------------\n",
      "present",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(events.eventCount, 6);
  EXPECT_EQ(events.counts[0], 5'000'000'123LL);
  EXPECT_EQ(events.counts[5], 12000);
}

TEST(MeasuredFrame, FloatModesApplyToEveryRenderAndAreRestoredBeforePresenting) {
  struct Case {
    bool truncate, singlePrecision;
  };
  // All four combinations run, and each must find the control words unchanged both at present and
  // after the call returns.
  for (Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(::testing::Message() << "trunc " << c.truncate << " single " << c.singlePrecision);
    const FloatControlWords before = ReadFloatControlWords();
    FloatControlWords atPresent;
    std::vector<FloatControlWords> inRender;
    MeasuredEvents events;
    DebugCalls debug;
    RunInstrumentedFrame(
        events, {c.truncate, c.singlePrecision},
        [&] { inRender.push_back(ReadFloatControlWords()); },
        [&] { atPresent = ReadFloatControlWords(); }, FakeCounts);

    EXPECT_EQ(ReadFloatControlWords(), before);
    EXPECT_EQ(atPresent, before);
    ASSERT_EQ(inRender.size(), 3u);
#if defined(__x86_64__) || defined(__i386__)
    // Only x86 builds check the x87 fields. Truncation sets the rounding field to toward-zero, and
    // single precision sets the precision field to zero.
    for (const FloatControlWords& w : inRender) {
      EXPECT_EQ((w.x87 & kX87RoundingMask) == kX87RoundTowardZero, c.truncate);
      EXPECT_EQ((w.x87 & kX87PrecisionMask) == 0, c.singlePrecision);
    }
#endif
  }
}

TEST(MeasuredFrame, KernelCountersKeepTheReportFormat) {
  // Whether or not this machine exposes hardware counters, the three renders happen and every
  // event line keeps its layout (refused counters read 0).
  int renders = 0;
  MeasuredEvents events;
  DebugCalls debug;
  RunInstrumentedFrame(
      events, {true, true}, [&] { ++renders; }, [] {});
  EXPECT_EQ(renders, 3);
  // Eight calls are expected: the opening rule, six event lines and the closing rule. The regex
  // requires the name, a 13-character count field and a tab before the description.
  ASSERT_EQ(debug.calls.size(), 8u);
  const std::regex line(R"(P6_[A-Z0-9]{5}: [ 0-9]{13} \t[^\n]+\n)");
  for (std::size_t i = 1; i < 7; ++i) {
    EXPECT_TRUE(std::regex_match(debug.calls[i], line)) << debug.calls[i];
    EXPECT_GE(events.counts[i - 1], 0);
  }
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

// The dialog's report: the debug lines, with "not available" for counts the machine cannot
// give, and one line per reason saying why.
TEST(MeasuredFrame, DialogReportSaysWhichCountsAreMissingAndWhy) {
  MeasuredEvents events;
  RunInstrumentedFrame(
      events, {false, false}, [] {}, [] {}, FakeCounts);
  // When every event fails, the report gives one sentence about the processor's counters. When
  // only some fail, it names them in table order before the reason. An empty string from the
  // problem function means the event was counted.
  struct Case {
    const char* name;
    CounterProblem problem;
    std::vector<std::string> expectedLines;  // every line, in order
  } cases[] = {
      {"all counted",
       [](int) { return std::string(); },
       {"-------------------------------------", "P6_CLOCK:    5000000123 \tClockticks",
        "P6_DMREF:         24000 \tData Memory References",
        "P6_DCALO:         25000 \tL1 Lines Allocated",
        "P6_L2DCR:         23000 \tL2 Cache Requests",
        "P6_L2CMS:         22000 \tL2 Cache Request Misses",
        "P6_L2ALO:         12000 \tL2 Lines Allocated", "-------------------------------------"}},
      {"none counted",
       [](int) { return std::string("no counters here"); },
       {"-------------------------------------", "P6_CLOCK: not available \tClockticks",
        "P6_DMREF: not available \tData Memory References",
        "P6_DCALO: not available \tL1 Lines Allocated",
        "P6_L2DCR: not available \tL2 Cache Requests",
        "P6_L2CMS: not available \tL2 Cache Request Misses",
        "P6_L2ALO: not available \tL2 Lines Allocated", "-------------------------------------", "",
        "The processor's counters are not available on this machine: no counters here."}},
      {"two missing",
       [](int event) {
         return event == kEventL1LinesAllocated || event == kEventL2LinesAllocated
                    ? std::string("no cache events")
                    : std::string();
       },
       {"-------------------------------------", "P6_CLOCK:    5000000123 \tClockticks",
        "P6_DMREF:         24000 \tData Memory References",
        "P6_DCALO: not available \tL1 Lines Allocated",
        "P6_L2DCR:         23000 \tL2 Cache Requests",
        "P6_L2CMS:         22000 \tL2 Cache Request Misses",
        "P6_L2ALO: not available \tL2 Lines Allocated", "-------------------------------------", "",
        "Not available on this machine (L1 Lines Allocated, L2 Lines Allocated): no cache "
        "events."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = CounterReportText(events, c.problem);
    std::vector<std::string> lines;
    // Each newline ends one entry, so the blank line before the reason shows up as an empty
    // string.
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    EXPECT_EQ(lines, c.expectedLines);
  }
}

}  // namespace
}  // namespace tav
