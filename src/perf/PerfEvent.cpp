/*
 * Holds the fixed table of 101 family-6 performance events and hands it out read-only. Each row
 * packs family, event number, counter mask and unit mask into one code that the header's helpers
 * decode. A row's position is the index that constants such as kEventClockticks and
 * KernelEventMapping::eventIndex refer to, so inserting or reordering rows changes which event
 * every such index names. A mnemonic longer than 8 characters or a text longer than 50 fails to
 * compile, because each must fit its char array with the terminating null.
 */
#include "perf/PerfEvent.h"

namespace tav {

namespace {

// Family 6 events: event numbers and unit masks as published for the P6 processor family.
// Two rows have no published event (self-modifying code, saturating instructions retired):
// the first keeps event 0, which counts nothing, the second the number after the MMX
// instructions retired event. Rows 5 to 8 run on counter 1 only.
constexpr PerfEvent kEvents[kPerfEventCount] = {
    {0x60030300, "P6_STRBB", "Store Buffer Blocks"},                        // 0
    {0x60040300, "P6_STBDC", "Store Buffer Drain Cycles"},                  // 1
    {0x60050300, "P6_MISMM", "Misaligned Data Memory References"},          // 2
    {0x60060300, "P6_SEGLD", "Segment Register Loads"},                     // 3
    {0x60100100, "P6_FPOPE", "FP Computational Op. (COUNTER 0 ONLY)"},      // 4
    {0x60110200, "P6_FPEOA", "FP Microcode Assists (COUNTER 1 ONLY)"},      // 5
    {0x60120200, "P6_FMULT", "Multiplies (COUNTER 1 ONLY)"},                // 6
    {0x60130200, "P6_FPDIV", "Divides (COUNTER 1 ONLY)"},                   // 7
    {0x60140200, "P6_DBUSY", "Cycles Divider Busy  (COUNTER 1 ONLY)"},      // 8
    {0x60210300, "P6_L2STR", "L2 Address Strobes"},                         // 9
    {0x60220300, "P6_L2BBS", "L2 Data Bus Busy Cycles"},                    // 10
    {0x60230300, "P6_L2BBT", "L2 Data Bus Busy Transferring to CPU"},       // 11
    {0x60240300, "P6_L2ALO", "L2 Lines Allocated"},                         // 12
    {0x60250300, "P6_L2MAL", "L2 M-state Lines Allocated"},                 // 13
    {0x60260300, "P6_L2CEV", "L2 Lines Evicted"},                           // 14
    {0x60270300, "P6_L2MEV", "L2 M-state Lines Evicted"},                   // 15
    {0x60280301, "P6_L2MCF", "L2 Instruction Fetch Misses"},                // 16
    {0x6028030F, "P6_L2FET", "L2 Instruction Fetches"},                     // 17
    {0x60290301, "P6_L2DRM", "L2 Data Read Misses"},                        // 18
    {0x6029030F, "P6_L2DMR", "L2 Data Reads"},                              // 19
    {0x602A0301, "P6_L2DWM", "L2 Data Write Misses"},                       // 20
    {0x602A030F, "P6_L2DMW", "L2 Data Writes"},                             // 21
    {0x602E0301, "P6_L2CMS", "L2 Cache Request Misses"},                    // 22
    {0x602E030F, "P6_L2DCR", "L2 Cache Requests"},                          // 23
    {0x60430300, "P6_DMREF", "Data Memory References"},                     // 24
    {0x6045030F, "P6_DCALO", "L1 Lines Allocated"},                         // 25
    {0x60460300, "P6_DCMAL", "L1 M-state Lines Allocated"},                 // 26
    {0x60470300, "P6_DCMEV", "L1 M-state Lines Evicted"},                   // 27
    {0x60480300, "P6_DCOUT", "Weighted Cycles L1 Misses Outstanding"},      // 28
    {0x60000300, "P6_TSMCD", "Time Self-Modifiying Code Detected"},         // 29
    {0x60600300, "P6_BRWRA", "Bus Requests Outstanding (Self)"},            // 30
    {0x60600320, "P6_BRDCD", "Bus Requests Outstanding (Any Agent)"},       // 31
    {0x60610300, "P6_BRBNR", "Bus BNR Pin Drive Cycles"},                   // 32
    {0x60620300, "P6_BUSBS", "Bus Cycles DRDY Asserted"},                   // 33
    {0x60630300, "P6_BLOCK", "Bus Cycles LOCK Asserted"},                   // 34
    {0x60640300, "P6_BBRCV", "Bus Cycles Receiving Data"},                  // 35
    {0x60650300, "P6_BURST", "Bus Burst Read Transactions"},                // 36
    {0x60660300, "P6_BRINV", "Bus Read For Ownership Transactions"},        // 37
    {0x60670300, "P6_BMLEV", "Bus Writeback Transactions"},                 // 38
    {0x60680300, "P6_BBIFT", "Bus Instruction Fetch Transactions"},         // 39
    {0x60690300, "P6_BINVL", "Bus Invalidate Transactions"},                // 40
    {0x606A0300, "P6_BPRBT", "Bus Partial Write Transactions"},             // 41
    {0x606B0300, "P6_BPTMO", "Bus Partial Transactions"},                   // 42
    {0x606C0300, "P6_BUSIO", "Bus I/O Transactions"},                       // 43
    {0x606D0300, "P6_BUSDF", "Bus Deferred Transactions"},                  // 44
    {0x606E0300, "P6_BUSTB", "Bus Burst Transactions"},                     // 45
    {0x606F0300, "P6_BMALL", "Bus Memory Transactions"},                    // 46
    {0x60700300, "P6_BSALL", "Bus Transactions (All)"},                     // 47
    {0x60790300, "P6_CLOCK", "Clockticks"},                                 // 48
    {0x607A0300, "P6_BRHIT", "Bus HIT Pin Drive Cycles"},                   // 49
    {0x607B0300, "P6_BRHTM", "Bus HITM Pin Drive Cycles"},                  // 50
    {0x607E0300, "P6_BRSST", "Bus Snoop Stall Cycles"},                     // 51
    {0x60800300, "P6_CMREF", "Instruction Fetches"},                        // 52
    {0x60810300, "P6_TOIFM", "Instruction Fetch Misses"},                   // 53
    {0x60850300, "P6_INTLB", "Instruction TLB Misses"},                     // 54
    {0x60860300, "P6_CSFET", "Cycles Instruction Fetch Stalled"},           // 55
    {0x60870300, "P6_FTSTL", "Cycles Instruction Length Decoder Stalled"},  // 56
    {0x60A20300, "P6_RSTAL", "Resource Related Stall Cycles"},              // 57
    {0x60B00300, "P6_MMXIE", "MMX Instructions Executed"},                  // 58
    {0x60B10300, "P6_SAISE", "Saturating MMX Instructions Executed"},       // 59
    {0x60B20301, "P6_PORT0", "MMX Uops Executed on Port 0"},                // 60
    {0x60B20302, "P6_PORT1", "MMX Uops Executed on Port 1"},                // 61
    {0x60B20304, "P6_PORT2", "MMX Uops Executed on Port 2"},                // 62
    {0x60B20308, "P6_PORT3", "MMX Uops Executed on Port 3"},                // 63
    {0x60B30320, "P6_MMXPA", "MMX Packed Arithmetic Instructions"},         // 64
    {0x60B30301, "P6_MMXPM", "MMX Packed Multiplies"},                      // 65
    {0x60B30302, "P6_MMXPS", "MMX Packed Shifts"},                          // 66
    {0x60B30304, "P6_MMXPO", "MMX Pack Operations"},                        // 67
    {0x60B30308, "P6_MMXUO", "MMX Unpack Operations"},                      // 68
    {0x60B30310, "P6_MMXPL", "MMX Packed Logical Instructions"},            // 69
    {0x60C00300, "P6_INSTR", "Instructions Retired"},                       // 70
    {0x60C10100, "P6_FPOPS", "FP operations retired (COUNTER 0 ONLY)"},     // 71
    {0x60C20300, "P6_UOPSR", "Uops Retired"},                               // 72
    {0x60C40300, "P6_BRRET", "Branch Instructions Retired"},                // 73
    {0x60C50300, "P6_BRMSR", "Mispredicted Branches Retired"},              // 74
    {0x60C60300, "P6_MASKD", "Cycles Interrupts Masked"},                   // 75
    {0x60C70300, "P6_MSKPN", "Cycles Interrupts Masked and Pending"},       // 76
    {0x60C80300, "P6_HWINT", "Hardware Interrupts Received"},               // 77
    {0x60C90300, "P6_BTAKR", "Taken Branches Retired"},                     // 78
    {0x60CA0300, "P6_BTAKM", "Mispredicted Taken Branches Retired"},        // 79
    {0x60CC0300, "P6_FPMMX", "Transitions from MMX to FP"},                 // 80
    {0x60CC0301, "P6_MMXFP", "Transitions from FP to MMX"},                 // 81
    {0x60CD0300, "P6_SIMDA", "MMX Assists"},                                // 82
    {0x60CE0300, "P6_MMXIR", "MMX Instructions Retired"},                   // 83
    {0x60CF0300, "P6_SAISR", "Saturating MMX Instructions Retired"},        // 84
    {0x60D00300, "P6_INSTD", "Instructions Decoded"},                       // 85
    {0x60D20300, "P6_NPRTL", "Partial Register Stall Cycles"},              // 86
    {0x60D40301, "P6_SRSES", "Segment Rename Stalls - ES"},                 // 87
    {0x60D40302, "P6_SRSDS", "Segment Rename Stalls - DS"},                 // 88
    {0x60D40304, "P6_SRSFS", "Segment Rename Stalls - FS"},                 // 89
    {0x60D40308, "P6_SRSGS", "Segment Rename Stalls - GS"},                 // 90
    {0x60D4030F, "P6_SRSXS", "Segment Rename Stalls - All"},                // 91
    {0x60D50301, "P6_SRNES", "Segment Renames - ES"},                       // 92
    {0x60D50302, "P6_SRNDS", "Segment Renames - DS"},                       // 93
    {0x60D50304, "P6_SRNFS", "Segment Renames - FS"},                       // 94
    {0x60D50308, "P6_SRNGS", "Segment Renames - GS"},                       // 95
    {0x60D5030F, "P6_SRNXS", "Segment Renames - All"},                      // 96
    {0x60E00300, "P6_BRDEC", "Branch Instructions Decoded"},                // 97
    {0x60E20300, "P6_BTBMS", "BTB Misses"},                                 // 98
    {0x60D60300, "P6_RETDC", "Segment Renames Retired"},                    // 99
    {0x60E60300, "P6_BACLR", "BACLEARS Asserted (Testing)"},                // 100
};

}  // namespace

// The span's extent is fixed at kPerfEventCount in its type, and the table has static storage, so
// the span stays valid for the whole program. Worked decode of row 48, 0x60790300: family 6, event
// number 0x79, counter mask 0x03 (both counters), unit mask 0x00. EventSelectValue with user and
// kernel both set gives 0x79 | 1<<16 | 1<<17 | 0x440000 = 0x470079.
std::span<const PerfEvent, kPerfEventCount> PerfEvents() {
  // Counter masks differ by row: row 5, 0x60110200, has mask 0x02, so EventRunsOnCounter answers
  // false for counter 0 ((2 >> 0) & 1 = 0) and true for counter 1 ((2 >> 1) & 1 = 1).
  return std::span(kEvents);
}

// Accepts 0 through 100; -1 or kPerfEventCount gives null instead of reading outside the table.
// The returned pointer refers to static storage and never needs freeing.
const PerfEvent* PerfEventAt(int index) {
  // E.g. PerfEventAt(kEventL2CacheRequests) gives row 23, code 0x602E030F, and
  // PerfEventAt(kEventL2CacheMisses) gives row 22, 0x602E0301: the same event number 0x2E with
  // unit masks 0x0F and 0x01, so they differ only in bits 0-7 of the select value.
  return index >= 0 && index < kPerfEventCount ? &kEvents[index] : nullptr;
}

}  // namespace tav
