// The connection to the performance-counter driver: a kernel device whose two requests write
// and read model-specific registers. Opening it checks the processor and starts the two
// programmable counters on clock ticks; afterwards events can be started on either counter.
// Every failure is a false answer without a message: callers carry on without counters.
//
// Linux offers no such device, so the process-wide connection never opens there; real counts
// come from perf/KernelCounters.h instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tav {

// The driver's two requests (device I/O control codes 0x9C406400 and 0x9C406404).
class MsrDevice {
 public:
  static constexpr std::uint32_t kWriteMsrRequest = 0x9C406400;
  static constexpr std::uint32_t kReadMsrRequest = 0x9C406404;

  virtual ~MsrDevice() = default;
  // True when the request succeeded and returned no output bytes.
  virtual bool WriteMsr(std::uint32_t reg, std::uint64_t value) = 0;
  // The value when exactly 8 bytes came back.
  virtual std::optional<std::uint64_t> ReadMsr(std::uint32_t reg) = 0;
};

// CPUID leaf 0 vendor string (EBX, EDX, ECX) and the family from leaf 1 (EAX bits 8-11).
struct ProcessorId {
  std::string vendor;
  int family = 0;
};
ProcessorId ReadProcessorId();

// Event-select registers of the two programmable counters.
inline constexpr std::uint32_t kEventSelectRegister0 = 0x186;
inline constexpr std::uint32_t kEventSelectRegister1 = 0x187;

class CounterConnection {
 public:
  using DeviceOpener = std::function<std::unique_ptr<MsrDevice>()>;

  // The processor query and the device are injected so that tests can stand in for both.
  CounterConnection(std::function<ProcessorId()> processor, DeviceOpener openDevice);

  // Opens once: true at once when already open; otherwise checks for a "GenuineIntel"
  // processor, opens the device, and for family 6 starts both counters on clock ticks in
  // user and kernel mode. Family 5 opens without starting counters; others close again.
  bool Open();

  // Starts event code on counter 0 or 1. Refused when the counter index is not 0 or 1, the
  // connection is not open, the code's family is not the processor's, or the code's counter
  // mask excludes this counter.
  bool StartCounter(std::uint32_t code, int counter, bool user, bool kernel);

  [[nodiscard]] bool IsOpen() const { return open_; }
  [[nodiscard]] int Family() const { return family_; }

 private:
  std::function<ProcessorId()> processor_;
  DeviceOpener openDevice_;
  std::unique_ptr<MsrDevice> device_;
  bool open_ = false;
  int family_ = 0;
};

// The process-wide connection on the real processor and the platform's device (none on
// Linux). Used only from the window's thread.
CounterConnection& ProcessCounterConnection();
bool OpenCounters();
bool StartCounter(std::uint32_t code, int counter, bool user, bool kernel);

}  // namespace tav
