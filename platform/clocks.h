// The clocks the benchmark programs read. Nothing else in the kit asks the operating system for
// the time, so a test can link platform_fake_clocks in place of platform_clocks and script every
// reading.
#pragma once

#include <cstdint>

// The standard clock() in its own ticks: processor time of this process on POSIX systems, real
// time since the program started on Windows' C runtime.
std::int64_t process_clock_ticks();
std::int64_t process_clock_ticks_per_second();

// The same clock in whole milliseconds; wraps modulo 2^32.
std::uint32_t process_clock_ms();

// The raw source behind the three process clocks above: the tick count, at the given ticks per
// second. Real clocks only: a test puts in a source of its own.
using raw_tick_source = std::int64_t (*)();
void replace_process_clock_source(raw_tick_source source, std::int64_t ticks_per_second);

// Real time since program start from a monotonic millisecond counter that does not follow
// changes of the system clock; wraps modulo 2^32.
std::uint32_t tick_counter_ms();

// Wall-clock (system) time since program start in milliseconds: the raw readings are
// subtracted first and the remainder of the difference dropped, so that a reading of N means at
// least N ms have passed; the low 32 bits. Follows changes of the system clock.
std::uint32_t system_time_ms();

// The raw source behind system_time_ms: wall-clock time in 100-nanosecond units. Real clocks
// only: a test puts in a source of its own, which then also gives the start reading afresh.
using raw_time_source = std::int64_t (*)();
void replace_system_time_source(raw_time_source source);

// A monotonic high-resolution counter and its fixed frequency in ticks per second.
std::uint64_t perf_counter_ticks();
std::uint64_t perf_counter_frequency();
