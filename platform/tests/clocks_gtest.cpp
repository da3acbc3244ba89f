// The real clocks' arithmetic on raw sources that the test scripts: a reading of N milliseconds
// must mean that at least N and less than N + 1 ms have passed.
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

std::int64_t scripted_ticks = 0;

std::int64_t scripted_process_ticks() { return scripted_ticks; }

TEST(ProcessClock, MillisecondsAreWholeAndWrapModulo2To32AtAnyRate) {
    struct Case {
        std::int64_t ticks_per_second;
        std::int64_t ticks;
        std::uint32_t ms;
    };
    constexpr std::int64_t two_to_32 = INT64_C(1) << 32;
    const Case cases[] = {
        {1000000, 0, 0},
        {1000000, 999, 0},  // under a millisecond
        {1000000, 1000, 1},
        {1000000, 1999999, 1999},
        {1000000, 2000000, 2000},
        {1000000, (two_to_32 + 5) * 1000 + 999, 5},  // past 2^32 ms: the low 32 bits
        // Ticks whose product with 1000 is beyond 64 bits: 2^62 / 1000, its low 32 bits.
        {1000000, INT64_C(1) << 62, 3539053051u},
        {1000000, INT64_MAX, 2783138807u},
        {1000, 123456, 123456},
        {100, 7, 70},  // a clock of 10 ms ticks
        {1024, 1023, 999},
        {1024, 1024, 1000},
    };
    for (const Case& c : cases) {
        replace_process_clock_source(scripted_process_ticks, c.ticks_per_second);
        scripted_ticks = c.ticks;
        EXPECT_EQ(process_clock_ms(), c.ms) << c.ticks << " ticks at " << c.ticks_per_second;
        EXPECT_EQ(process_clock_ticks(), c.ticks);
        EXPECT_EQ(process_clock_ticks_per_second(), c.ticks_per_second);
    }
}

}  // namespace
