// The end of every program's run: what it printed must have reached standard output, or the run
// is a failure, never a success with its figures gone.
//
// On Windows every program that links this check has standard error unbuffered from start-up,
// as the C standard has it. On POSIX systems every program that links it ignores SIGXFSZ: a
// write past a file-size limit (ulimit -f) then fails with EFBIG and is reported like any other
// lost write, instead of the signal ending the program without a word.
#pragma once

#include <cstdio>

// Exit status of each of the kit's programs when its standard output could not be written.
inline constexpr int exit_output_lost = 4;

// Flushes standard output and tells whether everything printed to it got there: the flush must
// succeed and no earlier write may have failed. When not, prints
// "PROGRAM: standard output could not be written: REASON" on standard error.
bool standard_output_written(const char* program);

// The same check on the stream given in place of standard output.
bool output_written(std::FILE* out, const char* program);
