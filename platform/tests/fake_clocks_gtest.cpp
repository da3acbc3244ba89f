/*
 * Checks that the clocks replay readings scripted by call or through the environment, and give
 * fixed values without a script.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "clocks.h"
#include "fake_clocks.h"

namespace {

void set_environment(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    // The 1 overwrites a value already set, as _putenv_s does.
    setenv(name, value, 1);
#endif
}

}  // namespace

TEST(FakeClocks, ScriptedReadingsThenTheLastRepeats) {
    fake_clock_script("TICK_MS", {0, 1999});
    EXPECT_EQ(tick_counter_ms(), 0u);
    EXPECT_EQ(tick_counter_ms(), 1999u);
    EXPECT_EQ(tick_counter_ms(), 1999u);
    // The repeated reading counts too: two scripted values, three reads.
    EXPECT_EQ(fake_clock_reads("TICK_MS"), 3);
}

TEST(FakeClocks, EnvironmentScriptIsReadOnFirstUse) {
    // Set before the first system_time_ms() call; 0x10 is hexadecimal, hence 16 below.
    set_environment("FAKE_CLOCK_SYSTEM_MS", "5,0x10");
    EXPECT_EQ(system_time_ms(), 5u);
    EXPECT_EQ(system_time_ms(), 16u);
}

TEST(FakeClocks, UnscriptedClocksHaveUsableDefaults) {
    EXPECT_EQ(perf_counter_frequency(), 1000000000u);
    EXPECT_EQ(process_clock_ticks_per_second(), 1000);
    EXPECT_EQ(perf_counter_ticks(), 0u);
}
