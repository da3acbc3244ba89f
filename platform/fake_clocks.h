// Scripted stand-ins for the clocks of clocks.h, linked in place of the real ones by tests.
//
// Each clock returns its script's readings one after another and then repeats the last one.
// A script comes from fake_clock_script() or, for a whole program run by a test, from the
// environment variable FAKE_CLOCK_<NAME> holding comma-separated readings, for example
// FAKE_CLOCK_TICK_MS=0,1999. Names: PROCESS_TICKS, PROCESS_TICKS_PER_SECOND, PROCESS_MS,
// TICK_MS, SYSTEM_MS, PERF_TICKS, PERF_FREQUENCY. A clock without a script reads 0, except
// PROCESS_TICKS_PER_SECOND (1000) and PERF_FREQUENCY (1000000000).
//
// A reading written with a leading "w" (FAKE_CLOCK_PROCESS_TICKS=0,w2000) holds the program at
// that reading: the clock writes one byte to the FIFO "arrived" in the folder that
// FAKE_CLOCK_GATE names, then waits for one byte from the FIFO "release" there before it returns
// the reading. A test thus sees what the program has written up to that moment. Windows has no
// such FIFOs: there a held reading is returned at once.
#pragma once

#include <cstdint>
#include <initializer_list>

void fake_clock_script(const char* name, std::initializer_list<std::int64_t> readings);

// How many times the named clock has been read since its script was last set.
int fake_clock_reads(const char* name);
