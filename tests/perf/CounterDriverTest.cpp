/*
 * Drives CounterConnection through a fake processor query and a fake MSR device factory, recording
 * each query, device open and register write. The tests pin which vendors and families open, which
 * event-select writes StartCounter makes and which it refuses, and that a second Open does
 * nothing. The last test calls the free functions, which find no driver here.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "perf/CounterDriver.h"
#include "perf/PerfEvent.h"

namespace tav {
namespace {

// Stands in for the processor and the driver, and records what the connection asks of them.
struct Fake {
  // The defaults describe a supported vendor and family 6, so Open succeeds unless a test changes
  // them.
  ProcessorId processor{"GenuineIntel", 6};
  bool deviceExists = true;
  bool writesSucceed = true;
  int processorQueries = 0;
  int deviceOpens = 0;
  // Each register write, in order, as (register, value), compared with whole expected lists.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> writes;

  class Device : public MsrDevice {
   public:
    explicit Device(Fake& fake) : fake_(fake) {}
    bool WriteMsr(std::uint32_t reg, std::uint64_t value) override {
      fake_.writes.emplace_back(reg, value);
      // A write is recorded even when it reports failure.
      return fake_.writesSucceed;
    }
    // Reads always fail; none of these tests read a counter.
    std::optional<std::uint64_t> ReadMsr(std::uint32_t) override { return std::nullopt; }

   private:
    Fake& fake_;
  };

  CounterConnection Connection() {
    // Both callables capture this, so the Fake must outlive any connection it builds.
    return CounterConnection(
        [this] {
          ++processorQueries;
          return processor;
        },
        [this]() -> std::unique_ptr<MsrDevice> {
          ++deviceOpens;
          // A null device stands for a missing driver.
          if (!deviceExists) return nullptr;
          return std::make_unique<Device>(*this);
        });
  }
};

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

TEST(CounterConnection, OpenStartsClockticksOnBothCountersOnce) {
  Fake fake;
  CounterConnection connection = fake.Connection();
  ASSERT_TRUE(connection.Open());
  EXPECT_EQ(connection.Family(), 6);
  // Counter 0 is programmed through register 0x186 and counter 1 through 0x187, both with the same
  // value.
  EXPECT_EQ(fake.writes, (Writes{{0x186, 0x00470079}, {0x187, 0x00470079}}));

  // A second open touches neither the processor, the device nor the counters.
  EXPECT_TRUE(connection.Open());
  EXPECT_EQ(fake.processorQueries, 1);
  EXPECT_EQ(fake.deviceOpens, 1);
  EXPECT_EQ(fake.writes.size(), 2u);
}

TEST(CounterConnection, OpenFailures) {
  struct Case {
    const char* vendor;
    int family;
    bool deviceExists;
    bool opens;
    int deviceOpens;
  };
  // The vendor is checked before the device is opened (no open for the other vendor), and the
  // family after it; family 5 opens but programs nothing.
  const Case cases[] = {
      {"AuthenticAMD", 6, true, false, 0},   // another vendor: the device is never tried
      {"GenuineIntel", 6, false, false, 1},  // no driver
      {"GenuineIntel", 15, true, false, 1},  // unsupported family
      {"GenuineIntel", 5, true, true, 1},    // opens, starts nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vendor << " family " << c.family);
    Fake fake;
    fake.processor = {c.vendor, c.family};
    fake.deviceExists = c.deviceExists;
    CounterConnection connection = fake.Connection();
    EXPECT_EQ(connection.Open(), c.opens);
    EXPECT_EQ(connection.IsOpen(), c.opens);
    EXPECT_EQ(fake.deviceOpens, c.deviceOpens);
    EXPECT_TRUE(fake.writes.empty());
  }
}

TEST(CounterConnection, StartCounterRefusals) {
  Fake fake;
  CounterConnection closed = fake.Connection();
  // A connection that was never opened refuses without writing.
  EXPECT_FALSE(closed.StartCounter(0x60790300, 0, true, true));

  CounterConnection connection = fake.Connection();
  ASSERT_TRUE(connection.Open());
  fake.writes.clear();
  struct Case {
    std::uint32_t code;
    int counter;
    bool started;
  };
  // Only counters 0 and 1 exist; some codes are limited to one processor family or one counter,
  // and a refused start writes nothing.
  const Case cases[] = {
      {0x60790300, 0, true},   {0x60790300, 1, true},  {0x60790300, 2, false},
      {0x60790300, -1, false}, {0x50790300, 0, false},  // family 5 event on a family 6 processor
      {0x60100100, 0, true},   {0x60100100, 1, false},  // counter 0 only
      {0x60110200, 0, false},  {0x60110200, 1, true},   // counter 1 only
  };
  Writes expected;
  for (const Case& c : cases) {
    EXPECT_EQ(connection.StartCounter(c.code, c.counter, true, false), c.started)
        << std::hex << c.code << " on " << c.counter;
    if (c.started)
      expected.emplace_back(c.counter == 0 ? 0x186 : 0x187, EventSelectValue(c.code, true, false));
  }
  EXPECT_EQ(fake.writes, expected);

  fake.writesSucceed = false;
  // A failed register write makes StartCounter return false.
  EXPECT_FALSE(connection.StartCounter(0x60790300, 0, true, true));
}

TEST(CounterConnection, Family5StartsNoCounter) {
  Fake fake;
  fake.processor.family = 5;
  CounterConnection connection = fake.Connection();
  ASSERT_TRUE(connection.Open());
  // On family 5 only the family 5 code starts.
  EXPECT_FALSE(connection.StartCounter(0x60790300, 0, true, true));
  EXPECT_TRUE(connection.StartCounter(0x50790300, 0, true, true));
}

TEST(CounterConnection, NoDriverOnThisPlatform) {
  // With no driver present, opening and starting fail, while ReadProcessorId still returns a
  // non-empty vendor.
  EXPECT_FALSE(OpenCounters());
  EXPECT_FALSE(StartCounter(0x60790300, 0, true, true));
  EXPECT_FALSE(ReadProcessorId().vendor.empty());
}

}  // namespace
}  // namespace tav
