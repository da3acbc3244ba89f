// What each operating system's clocks file gives the shared clock arithmetic of clocks.cpp.
#pragma once

#include <cstdint>

// Wall-clock (system) time in 100-nanosecond units, from any fixed origin.
std::int64_t system_time_hundred_ns();
