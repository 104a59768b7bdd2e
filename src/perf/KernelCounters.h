// Real event counts on Linux through perf_event_open. Each report event of the performance
// table maps to the nearest event the kernel offers (one table, KernelEventMap); a counter the
// kernel refuses (no permission, or a virtual machine without hardware counters) quietly
// counts 0, so reports keep their format everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tav {

// A kernel event: perf_event_attr type and config.
struct KernelEvent {
  std::uint32_t type = 0;
  std::uint64_t config = 0;
};

// A performance-table row and the kernel events whose counts are summed in its place.
struct KernelEventMapping {
  int eventIndex;           // row of PerfEvents()
  const char* kernelNames;  // for reports and documentation
  std::array<KernelEvent, 2> events;
  int eventCount;
};
std::span<const KernelEventMapping> KernelEventMap();

// The mapping for a table row, or null when the row has no kernel counterpart.
const KernelEventMapping* FindKernelEvent(int eventIndex);

// One kernel counter on the calling thread, user-mode counts only (allowed without
// privileges). Starts disabled; a refused open leaves it unavailable and reading gives 0.
class KernelCounter {
 public:
  KernelCounter() = default;
  explicit KernelCounter(KernelEvent event);
  ~KernelCounter();
  KernelCounter(KernelCounter&& other) noexcept;
  KernelCounter& operator=(KernelCounter&& other) noexcept;
  KernelCounter(const KernelCounter&) = delete;
  KernelCounter& operator=(const KernelCounter&) = delete;

  [[nodiscard]] bool Available() const { return fd_ >= 0; }
  // The system's error number when the kernel refused the counter, else 0.
  [[nodiscard]] int Error() const { return error_; }
  void Start();  // reset to 0 and enable
  void Stop();   // disable
  [[nodiscard]] std::int64_t Read() const;

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Why the kernel cannot count a table row on this machine (no counterpart, no hardware
// counters, a refused permission with the setting that refuses it), or an empty string when
// it can. Opens and closes the row's counters to find out.
std::string KernelCounterProblem(int eventIndex);

// The two events of one report pair, opened around a render and read after it:
//   CounterPair pair(kEventClockticks, kEventDataMemoryReferences);
//   pair.Start(); Render(...); pair.Stop();
//   auto [first, second] = pair.Read();
// Rows without a kernel counterpart, or refused by the kernel, read 0.
class CounterPair {
 public:
  CounterPair(int firstEventIndex, int secondEventIndex);

  void Start();
  void Stop();
  [[nodiscard]] std::array<std::int64_t, 2> Read() const;
  [[nodiscard]] bool Available(int slot) const;

 private:
  // Up to two kernel counters per slot, summed.
  std::array<std::array<KernelCounter, 2>, 2> counters_;
  std::array<int, 2> counts_{};
};

}  // namespace tav
