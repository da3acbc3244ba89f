#include "clocks.h"

#include <chrono>
#include <ctime>

namespace {

std::uint64_t steady_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::uint64_t system_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// Taken during static initialisation, before main runs: "since program start".
const std::uint64_t start_steady_ns = steady_ns();
const std::uint64_t start_system_ms = system_ms();

}  // namespace

std::int64_t process_clock_ticks() { return static_cast<std::int64_t>(std::clock()); }

std::int64_t process_clock_ticks_per_second() { return CLOCKS_PER_SEC; }

std::uint32_t process_clock_ms() {
    // clock() ticks a million times a second here; scale to milliseconds before any difference
    // is formed, so that callers can count on 1000 ticks per second.
    const auto ticks = static_cast<std::uint64_t>(std::clock());
    return static_cast<std::uint32_t>(ticks * 1000 / CLOCKS_PER_SEC);
}

std::uint32_t tick_counter_ms() {
    return static_cast<std::uint32_t>((steady_ns() - start_steady_ns) / 1000000);
}

std::uint32_t system_time_ms() { return static_cast<std::uint32_t>(system_ms() - start_system_ms); }

std::uint64_t perf_counter_ticks() { return steady_ns(); }

std::uint64_t perf_counter_frequency() { return 1000000000; }
