// The real clocks' arithmetic on a raw time source that the test scripts: a reading of N
// milliseconds since start must mean that at least N and less than N + 1 ms have passed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "clocks.h"

namespace {

std::vector<std::int64_t> raw_readings;  // in 100-nanosecond units
std::size_t next_reading = 0;

std::int64_t scripted_system_time() { return raw_readings[next_reading++]; }

constexpr std::int64_t units_per_ms = 10000;

TEST(SystemTimeClock, SubtractsTheStartBeforeDroppingTheRemainder) {
    // The start just before a whole millisecond of the time of day, so that cutting each
    // reading to milliseconds first would count 1 ms after 0.0002 ms.
    const std::int64_t start = 13'000'000'000'000'000 + 9999;
    struct Case {
        std::int64_t elapsed;  // real time since start, 100-nanosecond units
        std::uint32_t ms;
    };
    const Case cases[] = {
        {0, 0},
        {2, 0},     // 0.0002 ms
        {9999, 0},  // 0.9999 ms
        {10000, 1},
        {19'999'999, 1999},
        {20'000'000, 2000},
        {(INT64_C(1) << 32) * units_per_ms + 50'001, 5},  // past 2^32 ms: the low 32 bits
    };
    raw_readings = {start};
    for (const Case& c : cases) raw_readings.push_back(start + c.elapsed);
    next_reading = 0;
    replace_system_time_source(scripted_system_time);
    for (const Case& c : cases) EXPECT_EQ(system_time_ms(), c.ms) << c.elapsed << " units";
    EXPECT_EQ(next_reading, raw_readings.size());
}

}  // namespace
