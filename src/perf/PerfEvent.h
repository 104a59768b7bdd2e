// The table of processor performance events that label the counter reports, and the decoding
// of their event codes.
#pragma once

#include <cstdint>
#include <span>

namespace tav {

// One row, 64 bytes as stored: the event code, an 8-character "P6_" mnemonic and a text.
struct PerfEvent {
  std::uint32_t code;
  char mnemonic[9];
  char description[51];
};
static_assert(sizeof(PerfEvent) == 64);

// Event code fields: bits 28-31 processor family, 16-23 event select number, 8-15 counter
// mask (bit 0: may run on counter 0, bit 1: on counter 1), 0-7 unit mask.
constexpr int EventFamily(std::uint32_t code) {
  return int(code >> 28);
}
constexpr std::uint32_t EventNumber(std::uint32_t code) {
  return (code >> 16) & 0xFF;
}
constexpr std::uint32_t EventCounterMask(std::uint32_t code) {
  return (code >> 8) & 0xFF;
}
constexpr std::uint32_t EventUnitMask(std::uint32_t code) {
  return code & 0xFF;
}
constexpr bool EventRunsOnCounter(std::uint32_t code, int counter) {
  return counter >= 0 && counter <= 1 && (EventCounterMask(code) >> counter & 1) != 0;
}

// The event-select register value that starts an event: event number in bits 0-7, unit mask
// in 8-15, bit 16 counts in user mode, bit 17 in kernel mode, bit 18 (edge/pin control) and
// bit 22 (counter enable) always set.
constexpr std::uint32_t EventSelectValue(std::uint32_t code, bool user, bool kernel) {
  return EventNumber(code) | EventUnitMask(code) << 8 | (user ? 1u << 16 : 0u) |
         (kernel ? 1u << 17 : 0u) | 0x440000u;
}

inline constexpr int kPerfEventCount = 101;

// Rows used by the instrumented frame's report.
inline constexpr int kEventL2LinesAllocated = 12;
inline constexpr int kEventL2CacheMisses = 22;
inline constexpr int kEventL2CacheRequests = 23;
inline constexpr int kEventDataMemoryReferences = 24;
inline constexpr int kEventL1LinesAllocated = 25;
inline constexpr int kEventClockticks = 48;

std::span<const PerfEvent, kPerfEventCount> PerfEvents();

// The row at index, or null when the index is outside the table.
const PerfEvent* PerfEventAt(int index);

}  // namespace tav
