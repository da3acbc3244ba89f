// The end of every program's run: what it printed must have reached standard output, or the run
// is a failure, never a success with its figures gone.
#pragma once

// Exit status of each of the kit's programs when its standard output could not be written.
inline constexpr int exit_output_lost = 4;

// Flushes standard output and tells whether everything printed to it got there. When not, prints
// "PROGRAM: standard output could not be written: REASON" on standard error.
bool standard_output_written(const char* program);
