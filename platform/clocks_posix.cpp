// The POSIX readings behind clocks.h: the steady clock stands in for the Windows tick and
// performance counters, the system clock for the Windows system time.
#include <chrono>

#include "clock_sources.h"
#include "clocks.h"

namespace {

std::uint64_t steady_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Taken during static initialisation, before main runs: "since program start".
const std::uint64_t start_steady_ns = steady_ns();

}  // namespace

std::int64_t system_time_hundred_ns() {
    using hundred_ns = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<hundred_ns>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::uint32_t tick_counter_ms() {
    return static_cast<std::uint32_t>((steady_ns() - start_steady_ns) / 1000000);
}

std::uint64_t perf_counter_ticks() { return steady_ns(); }

std::uint64_t perf_counter_frequency() { return 1000000000; }
