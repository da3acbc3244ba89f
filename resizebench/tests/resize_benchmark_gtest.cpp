/*
 * Checks the generator, the test image, the enlargement and the timing function against fixed
 * expected values. The image tests fill the global buffers themselves before reading them. The
 * timing tests pass a counting function in place of the enlargement and script the two clock
 * readings before calling benchmark, so times can be compared exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fake_clocks.h"
#include "resize_benchmark.h"
#include "test_names.h"

namespace {

TEST(Generator, FirstResultsAfterSeedZero) {
    XorShiftRand64_init(0);
    EXPECT_EQ(XorShiftRand64(), 0x6C1C8C84u);
    EXPECT_EQ(XorShiftRand64(), 0x1E260FD0u);
    EXPECT_EQ(XorShiftRand64(), 0x000FEBA3u);
}

TEST(Generator, SeedingRestartsTheSequence) {
    XorShiftRand64_init(0);
    // Moves the state on; without this step the test would pass even if the second seeding did
    // nothing.
    XorShiftRand64();
    XorShiftRand64_init(0);
    EXPECT_EQ(XorShiftRand64(), 0x6C1C8C84u);
}

TEST(TestImage, FilledInRasterOrderFromSeedZero) {
    // Clears what an earlier fill may have left, so the first check depends on this call.
    test_buf[0] = 0;
    test_init1();
    EXPECT_EQ(test_buf[0], 0x6C1C8C84u);
    EXPECT_EQ(test_buf[1], 0x1E260FD0u);
    EXPECT_EQ(test_buf[2], 0x000FEBA3u);
    // The last pixel, index 307199: one result skipped or drawn twice anywhere before it would
    // shift this value.
    EXPECT_EQ(test_buf[479 * 640 + 639], 0xB2C0C6C8u);
}

// A pixel that a call failed to write would keep the value it had before the call, so two calls
// over differently pre-filled destinations give the same image only if each writes all of it.
TEST(TestBody, EveryCallWritesTheWholeDestination) {
    test_init1();
    std::fill(std::begin(test_buf2), std::end(test_buf2), 0x00000000u);
    test_1();
    const std::vector<std::uint32_t> first(std::begin(test_buf2), std::end(test_buf2));
    std::fill(std::begin(test_buf2), std::end(test_buf2), 0xFFFFFFFFu);
    test_1();
    EXPECT_TRUE(std::equal(first.begin(), first.end(), std::begin(test_buf2)));
    // Destination columns 0 and 1 of rows 0 and 1 lie before the first source centre.
    EXPECT_EQ(test_buf2[0], test_buf[0]);
    // Row 1, column 1: 1/3 - 0.5 and 4/9 - 0.5 are both negative and clamp to 0, so source pixel 0
    // gets the full weight.
    EXPECT_EQ(test_buf2[1921], test_buf[0]);
}

// A stand-in test body that records how far the clock had been read at each call.
int calls = 0;
bool every_call_between_the_readings = true;
void counting_test() {
    ++calls;
    // Exactly one reading means the start was taken and the end was not.
    if (fake_clock_reads("PROCESS_MS") != 1) every_call_between_the_readings = false;
}

struct TimingCase {
    const char* what;
    std::uint32_t count;
    std::int64_t t0, t1;
    double seconds;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.what; }

// In the wrapping case 0xFFFFFF9C is 100 below 2^32, so the distance is 200 ms, or 0.05 s for each
// of 4 calls.
const TimingCase timing_cases[] = {
    {"one call of 250 ticks", 1, 1000, 1250, 0.25},
    {"three calls share the elapsed ticks", 3, 0, 1, 1.0 / 3000.0},
    {"a clock that wraps past 2^32 gives the forward distance", 4, 0xFFFFFF9Cll, 100, 0.05},
    {"no tick elapsed", 7, 500, 500, 0.0},
};

class Timing : public testing::TestWithParam<TimingCase> {};

TEST_P(Timing, CallsCountTimesBetweenTwoReadingsAndReturnsSecondsPerCall) {
    const TimingCase& c = GetParam();
    fake_clock_script("PROCESS_MS", {c.t0, c.t1});
    // Both globals keep their values between cases, so they are reset here.
    calls = 0;
    every_call_between_the_readings = true;
    EXPECT_EQ(benchmark(counting_test, c.count, 0, "x"), c.seconds);
    EXPECT_EQ(calls, static_cast<int>(c.count));
    EXPECT_TRUE(every_call_between_the_readings);
    EXPECT_EQ(fake_clock_reads("PROCESS_MS"), 2);
}

INSTANTIATE_TEST_SUITE_P(Benchmark, Timing, testing::ValuesIn(timing_cases), NameByWhat());

TEST(Benchmark, VerboseMessagesGiveMicrosecondsPerCallOnStandardError) {
    // 5 ms over 2 calls is 2500 microseconds each.
    fake_clock_script("PROCESS_MS", {0, 5});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    benchmark(counting_test, 2, flag_verbose, "bilinear");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\tbilinear:start\n\tbilinear:end (2500.000000)\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Benchmark, QuietWithoutTheVerboseBit) {
    fake_clock_script("PROCESS_MS", {0, 5});
    testing::internal::CaptureStderr();
    // Sets every flag bit except bit 0.
    benchmark(counting_test, 2, 0xFFFFFFFEu, "bilinear");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
