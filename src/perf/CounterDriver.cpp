/*
 * Detects the processor through CPUID. For the one vendor and the families 5 or 6 that it accepts,
 * it opens a device and programs the two event-select registers. CounterConnection receives the
 * processor query and the device opener as functions. Open must succeed before StartCounter writes
 * anything, and Open records the family that each event must match. The free functions route
 * through one process-wide connection.
 */
#include "perf/CounterDriver.h"

#include <cstring>

#include "perf/PerfEvent.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tav {

ProcessorId ReadProcessorId() {
  ProcessorId id;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    char vendor[12];
    // CPUID leaf 0 returns the vendor text in ebx, edx and ecx, in that order.
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    id.vendor.assign(vendor, sizeof vendor);
  }
  // Bits 8 to 11 of leaf 1's eax hold the base family.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) id.family = int(eax >> 8 & 0xF);
#endif
  return id;
}

CounterConnection::CounterConnection(std::function<ProcessorId()> processor,
                                     DeviceOpener openDevice)
    : processor_(std::move(processor)), openDevice_(std::move(openDevice)) {}

bool CounterConnection::Open() {
  // A connection that is already open is kept and reported as open.
  if (open_) return true;
  const ProcessorId id = processor_();
  if (id.vendor != "GenuineIntel") return false;
  device_ = openDevice_ ? openDevice_() : nullptr;
  if (!device_) return false;
  open_ = true;
  if (id.family == 5 || id.family == 6) family_ = id.family;
  if (id.family == 6) {
    const std::uint32_t clockticks = PerfEventAt(kEventClockticks)->code;
    // Family 6 starts the clock-tick event on both counters for user and kernel modes; the two
    // results do not affect the return value.
    StartCounter(clockticks, 0, true, true);
    StartCounter(clockticks, 1, true, true);
    return true;
  }
  if (id.family == 5) return true;
  // Any other family closes the device again, so a connection is open only for family 5 or 6.
  open_ = false;
  device_.reset();
  return false;
}

bool CounterConnection::StartCounter(std::uint32_t code, int counter, bool user, bool kernel) {
  if (counter != 0 && counter != 1) return false;
  if (!open_ || !device_) return false;
  if (EventFamily(code) != family_) return false;
  if (!EventRunsOnCounter(code, counter)) return false;
  const std::uint32_t reg = counter == 0 ? kEventSelectRegister0 : kEventSelectRegister1;
  return device_->WriteMsr(reg, EventSelectValue(code, user, kernel));
}

CounterConnection& ProcessCounterConnection() {
  // No kernel driver answers the two requests on this platform, so every measured frame's
  // Open tries again; the processor is read once, as CPUID can trap to the hypervisor and cost
  // tens of microseconds a call.
  static CounterConnection connection(
      [] {
        static const ProcessorId id = ReadProcessorId();
        return id;
      },
      [] { return nullptr; });
  return connection;
}

bool OpenCounters() {
  return ProcessCounterConnection().Open();
}

bool StartCounter(std::uint32_t code, int counter, bool user, bool kernel) {
  return ProcessCounterConnection().StartCounter(code, counter, user, kernel);
}

}  // namespace tav
