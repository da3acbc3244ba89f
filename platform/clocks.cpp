// The clocks' arithmetic, the same on every operating system; the readings that differ come
// from clocks_posix.cpp or clocks_windows.cpp.
#include "clocks.h"

#include <ctime>

#include "clock_sources.h"

namespace {

constexpr std::int64_t hundred_ns_per_ms = 10000;

// The runtime's clock(): processor time on POSIX systems, real time since the program started
// on Windows' C runtime.
std::int64_t processor_ticks() { return static_cast<std::int64_t>(std::clock()); }

// Taken during static initialisation, before main runs: "since program start".
raw_time_source system_time_source = system_time_hundred_ns;
std::int64_t start_system_time = system_time_source();

raw_tick_source process_tick_source = processor_ticks;
std::int64_t process_ticks_per_second = CLOCKS_PER_SEC;

}  // namespace

std::int64_t process_clock_ticks() { return process_tick_source(); }

std::int64_t process_clock_ticks_per_second() { return process_ticks_per_second; }

std::uint32_t process_clock_ms() {
    // clock() ticks a million times a second on POSIX systems, 1000 times on Windows; scale to
    // milliseconds before any difference is formed, so that callers can count on 1000 ticks per
    // second. Whole seconds and the rest apart, so that no product overflows before the low 32 bits are taken.
    const auto ticks = static_cast<std::uint64_t>(process_tick_source());
    const auto rate = static_cast<std::uint64_t>(process_ticks_per_second);
    return static_cast<std::uint32_t>(ticks / rate * 1000 + ticks % rate * 1000 / rate);
}

void replace_process_clock_source(raw_tick_source source, std::int64_t ticks_per_second) {
    process_tick_source = source;
    process_ticks_per_second = ticks_per_second;
}

std::uint32_t system_time_ms() {
    // Cutting each reading to whole milliseconds before the subtraction would let 0.1 ms of real
    // time read as 1 ms.
    const std::int64_t elapsed = system_time_source() - start_system_time;
    return static_cast<std::uint32_t>(elapsed / hundred_ns_per_ms);
}

void replace_system_time_source(raw_time_source source) {
    system_time_source = source;
    start_system_time = source();
}
