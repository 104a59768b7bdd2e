/*
 * Maps six report rows to Linux perf events, opens them on the calling thread and explains
 * refusals. CounterPair looks up both rows, opens one KernelCounter per kernel event, keeps a slot
 * only when every part opened, and sums the parts when read. KernelCounter owns its descriptor and
 * hands it over on move. Off Linux the map is empty and every counter records ENOSYS and reads 0.
 */
#include "perf/KernelCounters.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "perf/PerfEvent.h"

#if defined(__linux__)
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tav {

namespace {

#if defined(__linux__)
// Packs the three cache fields one byte apart, as perf_event_attr.config expects for
// PERF_TYPE_HW_CACHE; e.g. cache 0, op 1, result 1 gives 0x10100.
constexpr std::uint64_t CacheEvent(std::uint64_t cache, std::uint64_t op, std::uint64_t result) {
  return cache | op << 8 | result << 16;
}

// The six report events and their nearest kernel events. The table rows count L1 and L2
// events of the processor the program was written for; today's kernels name the first-level
// data cache and the last-level cache, which is the nearest match for the old L2.
constexpr KernelEventMapping kMap[] = {
    {kEventClockticks, "cycles", {{{PERF_TYPE_HARDWARE, PERF_COUNT_HW_CPU_CYCLES}}}, 1},
    {kEventDataMemoryReferences,
     "L1-dcache-loads + L1-dcache-stores",
     {{{PERF_TYPE_HW_CACHE, CacheEvent(PERF_COUNT_HW_CACHE_L1D, PERF_COUNT_HW_CACHE_OP_READ,
                                       PERF_COUNT_HW_CACHE_RESULT_ACCESS)},
       {PERF_TYPE_HW_CACHE, CacheEvent(PERF_COUNT_HW_CACHE_L1D, PERF_COUNT_HW_CACHE_OP_WRITE,
                                       PERF_COUNT_HW_CACHE_RESULT_ACCESS)}}},
     2},
    {kEventL1LinesAllocated,
     "L1-dcache-load-misses",
     {{{PERF_TYPE_HW_CACHE, CacheEvent(PERF_COUNT_HW_CACHE_L1D, PERF_COUNT_HW_CACHE_OP_READ,
                                       PERF_COUNT_HW_CACHE_RESULT_MISS)}}},
     1},
    {kEventL2CacheRequests,
     "cache-references",
     {{{PERF_TYPE_HARDWARE, PERF_COUNT_HW_CACHE_REFERENCES}}},
     1},
    {kEventL2CacheMisses, "cache-misses", {{{PERF_TYPE_HARDWARE, PERF_COUNT_HW_CACHE_MISSES}}}, 1},
    {kEventL2LinesAllocated,
     "LLC-load-misses + LLC-store-misses",
     {{{PERF_TYPE_HW_CACHE, CacheEvent(PERF_COUNT_HW_CACHE_LL, PERF_COUNT_HW_CACHE_OP_READ,
                                       PERF_COUNT_HW_CACHE_RESULT_MISS)},
       {PERF_TYPE_HW_CACHE, CacheEvent(PERF_COUNT_HW_CACHE_LL, PERF_COUNT_HW_CACHE_OP_WRITE,
                                       PERF_COUNT_HW_CACHE_RESULT_MISS)}}},
     2},
};
#else
constexpr KernelEventMapping kMap[] = {{kEventClockticks, "none", {}, 0}};
#endif

}  // namespace

std::span<const KernelEventMapping> KernelEventMap() {
#if defined(__linux__)
  return kMap;
#else
  return {};
#endif
}

// Linear search; returns the first matching row, and always null off Linux, where the map is
// empty.
const KernelEventMapping* FindKernelEvent(int eventIndex) {
  for (const KernelEventMapping& mapping : KernelEventMap())
    if (mapping.eventIndex == eventIndex) return &mapping;
  return nullptr;
}

// Off Linux the event is ignored: fd_ stays -1 and the error is ENOSYS.
KernelCounter::KernelCounter([[maybe_unused]] KernelEvent event) {
#if defined(__linux__)
  perf_event_attr attr;
  std::memset(&attr, 0, sizeof attr);
  attr.size = sizeof attr;
  attr.type = event.type;
  attr.config = event.config;
  // Created disabled, so nothing counts until Start resets and enables it.
  attr.disabled = 1;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  // This thread, any processor, no group, close on exec.
  long fd = syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
  fd_ = fd >= 0 ? int(fd) : -1;
  // errno is read at once, before another call can change it; a success stores 0.
  error_ = fd >= 0 ? 0 : errno;
#else
  error_ = ENOSYS;
#endif
}

KernelCounter::~KernelCounter() {
#if defined(__linux__)
  if (fd_ >= 0) close(fd_);
#endif
}

// The moved-from counter ends with fd -1 and error 0, so its destructor closes nothing.
KernelCounter::KernelCounter(KernelCounter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::exchange(other.error_, 0)) {}

KernelCounter& KernelCounter::operator=(KernelCounter&& other) noexcept {
  if (this != &other) {
    // Moving the old descriptor into a local closes it when the block ends; the self check keeps a
    // counter from closing its own descriptor.
    KernelCounter old(std::move(*this));
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::exchange(other.error_, 0);
  }
  return *this;
}

void KernelCounter::Start() {
#if defined(__linux__)
  if (fd_ < 0) return;
  ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
  ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
#endif
}

void KernelCounter::Stop() {
#if defined(__linux__)
  if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
#endif
}

std::int64_t KernelCounter::Read() const {
#if defined(__linux__)
  std::uint64_t value = 0;
  // A failed or short read gives 0, the same as an unavailable counter.
  if (fd_ >= 0 && read(fd_, &value, sizeof value) == sizeof value)
    return static_cast<std::int64_t>(value);
#endif
  return 0;
}

// A row without a mapping leaves its slot empty with count 0, so it reads 0.
CounterPair::CounterPair(int firstEventIndex, int secondEventIndex) {
  const int indices[2] = {firstEventIndex, secondEventIndex};
  for (int slot = 0; slot < 2; ++slot) {
    const KernelEventMapping* mapping = FindKernelEvent(indices[slot]);
    if (!mapping) continue;
    int opened = 0;
    for (int i = 0; i < mapping->eventCount; ++i) {
      counters_[slot][i] = KernelCounter(mapping->events[i]);
      opened += counters_[slot][i].Available();
    }
    // A sum with a part missing would be a wrong count: all parts or none.
    if (opened != mapping->eventCount) {
      // Resetting the slot destroys its counters and closes the parts that did open. E.g. a
      // two-part row where only loads opened: opened is 1, not 2, so the slot is cleared and reads
      // 0.
      counters_[slot] = {};
      continue;
    }
    counts_[slot] = mapping->eventCount;
  }
}

void CounterPair::Start() {
  for (auto& slot : counters_)
    for (KernelCounter& counter : slot) counter.Start();
}

void CounterPair::Stop() {
  for (auto& slot : counters_)
    for (KernelCounter& counter : slot) counter.Stop();
}

std::array<std::int64_t, 2> CounterPair::Read() const {
  std::array<std::int64_t, 2> values{};
  for (int slot = 0; slot < 2; ++slot)
    for (const KernelCounter& counter : counters_[slot]) values[slot] += counter.Read();
  return values;
}

bool CounterPair::Available(int slot) const {
  return slot >= 0 && slot < 2 && counts_[slot] > 0;
}

}  // namespace tav

namespace tav {
namespace {

// Reads the setting's first word; an unreadable file gives an empty string, which drops the hint
// from the message.
std::string ParanoidSetting() {
  std::ifstream file("/proc/sys/kernel/perf_event_paranoid");
  std::string value;
  if (!(file >> value)) return "";
  return value;
}

std::string RefusalReason(int error) {
  switch (error) {
    case EACCES:
    case EPERM: {
      std::string setting = ParanoidSetting();
      return "the kernel refuses this user access to them" +
             (setting.empty() ? std::string()
                              : " (kernel.perf_event_paranoid is " + setting +
                                    "; 2 or less lets a user count their own programs)");
    }
    case ENOENT:
    case EOPNOTSUPP:
    case ENODEV:
      return "the processor, or the virtual machine it runs in, does not offer them";
    case ENOSYS:
      return "the kernel has no performance events";
    default:
      return std::string("the kernel refuses them: ") + std::strerror(error);
  }
}

}  // namespace

// Opens each part in turn and reports the first refusal's error; each counter closes as the loop
// leaves it. An empty string means every part opened.
std::string KernelCounterProblem(int eventIndex) {
  const KernelEventMapping* mapping = FindKernelEvent(eventIndex);
  // Off Linux FindKernelEvent finds nothing, so this message, not the ENOSYS one, is the answer
  // there.
  if (!mapping || mapping->eventCount == 0) return "the kernel has no counterpart for them";
  for (int i = 0; i < mapping->eventCount; ++i) {
    KernelCounter counter(mapping->events[i]);
    if (!counter.Available()) return RefusalReason(counter.Error());
  }
  return "";
}

}  // namespace tav
