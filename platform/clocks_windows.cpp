// The Windows readings behind clocks.h: the system tick counter, the system time as a file time
// and the performance counter.
#include <windows.h>

#include "clock_sources.h"
#include "clocks.h"

namespace {

// Taken during static initialisation, before main runs: "since program start".
const DWORD start_tick = GetTickCount();

}  // namespace

std::int64_t system_time_hundred_ns() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER units;
    units.LowPart = now.dwLowDateTime;
    units.HighPart = now.dwHighDateTime;
    return static_cast<std::int64_t>(units.QuadPart);
}

// DWORD arithmetic: the counter wraps after 49.7 days, and the difference wraps with it.
std::uint32_t tick_counter_ms() { return static_cast<std::uint32_t>(GetTickCount() - start_tick); }

std::uint64_t perf_counter_ticks() {
    LARGE_INTEGER ticks;
    QueryPerformanceCounter(&ticks);
    return static_cast<std::uint64_t>(ticks.QuadPart);
}

std::uint64_t perf_counter_frequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<std::uint64_t>(frequency.QuadPart);
}
