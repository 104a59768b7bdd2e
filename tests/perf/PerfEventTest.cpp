/*
 * Pins the event table behind PerfEventAt and PerfEvents: exact code, mnemonic and description for
 * sample indices, the full row order, fixed-width zero-filled text fields, and the helpers that
 * read family, counter mask, event number and unit mask from a code or build an event-select value
 * from a code plus user and kernel flags.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "perf/PerfEvent.h"

namespace tav {
namespace {

TEST(PerfEvent, ReportRows) {
  struct Row {
    int index;
    std::uint32_t code;
    const char* mnemonic;
    const char* description;
  };
  // Each row pairs a table index with its stored values; descriptions are compared byte for byte,
  // doubled spaces included.
  const Row rows[] = {
      {12, 0x60240300, "P6_L2ALO", "L2 Lines Allocated"},
      {22, 0x602E0301, "P6_L2CMS", "L2 Cache Request Misses"},
      {23, 0x602E030F, "P6_L2DCR", "L2 Cache Requests"},
      {24, 0x60430300, "P6_DMREF", "Data Memory References"},
      {25, 0x6045030F, "P6_DCALO", "L1 Lines Allocated"},
      {48, 0x60790300, "P6_CLOCK", "Clockticks"},
      {4, 0x60100100, "P6_FPOPE", "FP Computational Op. (COUNTER 0 ONLY)"},
      {71, 0x60C10100, "P6_FPOPS", "FP operations retired (COUNTER 0 ONLY)"},
      {8, 0x60140200, "P6_DBUSY", "Cycles Divider Busy  (COUNTER 1 ONLY)"},
  };
  for (const Row& row : rows) {
    const PerfEvent* event = PerfEventAt(row.index);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->code, row.code) << row.index;
    EXPECT_STREQ(event->mnemonic, row.mnemonic);
    EXPECT_STREQ(event->description, row.description);
  }
  EXPECT_STREQ(PerfEventAt(29)->description, "Time Self-Modifiying Code Detected");
  EXPECT_STREQ(PerfEventAt(100)->description, "BACLEARS Asserted (Testing)");
  // Both -1 and kPerfEventCount fall outside the table, so PerfEventAt returns null for them.
  EXPECT_EQ(PerfEventAt(-1), nullptr);
  EXPECT_EQ(PerfEventAt(kPerfEventCount), nullptr);
}

TEST(PerfEvent, TableLayout) {
  // Mnemonics without their "P6_" prefix, in table order; the string names 101 rows, indices 0 to
  // 100.
  const std::string order =
      "STRBB STBDC MISMM SEGLD FPOPE FPEOA FMULT FPDIV DBUSY L2STR L2BBS L2BBT L2ALO L2MAL "
      "L2CEV L2MEV L2MCF L2FET L2DRM L2DMR L2DWM L2DMW L2CMS L2DCR DMREF DCALO DCMAL DCMEV "
      "DCOUT TSMCD BRWRA BRDCD BRBNR BUSBS BLOCK BBRCV BURST BRINV BMLEV BBIFT BINVL BPRBT "
      "BPTMO BUSIO BUSDF BUSTB BMALL BSALL CLOCK BRHIT BRHTM BRSST CMREF TOIFM INTLB CSFET "
      "FTSTL RSTAL MMXIE SAISE PORT0 PORT1 PORT2 PORT3 MMXPA MMXPM MMXPS MMXPO MMXUO MMXPL "
      "INSTR FPOPS UOPSR BRRET BRMSR MASKD MSKPN HWINT BTAKR BTAKM FPMMX MMXFP SIMDA MMXIR "
      "SAISR INSTD NPRTL SRSES SRSDS SRSFS SRSGS SRSXS SRNES SRNDS SRNFS SRNGS SRNXS BRDEC "
      "BTBMS RETDC BACLR";
  std::string names;
  for (const PerfEvent& event : PerfEvents()) {
    SCOPED_TRACE(event.mnemonic);
    // A mnemonic is "P6_" plus five letters, eight characters with its terminator at index 8.
    EXPECT_EQ(event.mnemonic[8], '\0');
    EXPECT_EQ(std::strlen(event.mnemonic), 8u);
    EXPECT_EQ(std::string(event.mnemonic, 3), "P6_");
    // Every code carries family 6, keeps bits 24 to 27 clear and allows at least one counter.
    EXPECT_EQ(EventFamily(event.code), 6);
    EXPECT_EQ(event.code >> 24 & 0xF, 0u);
    EXPECT_NE(EventCounterMask(event.code), 0u);
    // Zero-filled after the text, as stored.
    const std::size_t length = std::strlen(event.description);
    // The description is a fixed-size array: the text must end inside it and every byte after the
    // text must be zero.
    ASSERT_LT(length, sizeof event.description);
    for (std::size_t i = length; i < sizeof event.description; ++i)
      EXPECT_EQ(event.description[i], '\0');
    if (!names.empty()) names += ' ';
    names += event.mnemonic + 3;
  }
  EXPECT_EQ(names, order);
}

TEST(PerfEvent, CounterMasksAndPairs) {
  // Rows 4 and 71, the counter-0-only rows, have mask 1; rows 5 to 8 have mask 2 and event numbers
  // 0x11, 0x12, 0x13, 0x14.
  for (int index : {4, 71}) EXPECT_EQ(EventCounterMask(PerfEventAt(index)->code), 1u);
  for (int index = 5; index <= 8; ++index) {
    EXPECT_EQ(EventCounterMask(PerfEventAt(index)->code), 2u);
    EXPECT_EQ(EventNumber(PerfEventAt(index)->code), 0x11u + (index - 5));
  }
  // Rows 30 and 31 are two rows sharing event number 0x60.
  EXPECT_EQ(EventNumber(PerfEventAt(30)->code), 0x60u);
  EXPECT_EQ(EventNumber(PerfEventAt(31)->code), 0x60u);
  // Each L2 event pairs a misses row (unit mask 1) with an all row (0x0F).
  for (int index : {16, 18, 20, 22}) {
    // Rows 16/17, 18/19, 20/21 and 22/23 each pair a misses row with the all row that follows it.
    const std::uint32_t misses = PerfEventAt(index)->code, all = PerfEventAt(index + 1)->code;
    EXPECT_EQ(EventNumber(misses), EventNumber(all));
    EXPECT_EQ(EventUnitMask(misses), 0x01u);
    EXPECT_EQ(EventUnitMask(all), 0x0Fu);
  }
}

TEST(PerfEvent, EventSelectValue) {
  struct Case {
    std::uint32_t code;
    bool user, kernel;
    std::uint32_t value;
  };
  // The cases fix the layout: the value's low byte is bits 16 to 23 of the code (0x79, 0x2E,
  // 0xD4), its next byte is the code's low byte (0x00, 0x0F, 0x02), and bits 16 to 23 are 0x44
  // plus 1 for user and 2 for kernel, so 0x60790300 with both flags gives 0x00470079.
  const Case cases[] = {
      {0x60790300, true, true, 0x00470079},  {0x60790300, true, false, 0x00450079},
      {0x60790300, false, true, 0x00460079}, {0x60790300, false, false, 0x00440079},
      {0x602E030F, true, true, 0x00470F2E},  {0x60D40302, true, false, 0x004502D4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EventSelectValue(c.code, c.user, c.kernel), c.value) << std::hex << c.code;
  // Mask 1 allows only counter 0 and mask 2 only counter 1; counter 2 is refused for the
  // clockticks code.
  EXPECT_TRUE(EventRunsOnCounter(0x60100100, 0));
  EXPECT_FALSE(EventRunsOnCounter(0x60100100, 1));
  EXPECT_FALSE(EventRunsOnCounter(0x60110200, 0));
  EXPECT_TRUE(EventRunsOnCounter(0x60110200, 1));
  EXPECT_FALSE(EventRunsOnCounter(0x60790300, 2));
}

}  // namespace
}  // namespace tav
