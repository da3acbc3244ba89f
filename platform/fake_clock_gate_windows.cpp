// Windows has no FIFOs in a folder: a held reading holds nothing there, and the tests that hold
// a program run on POSIX systems only.
#include "fake_clock_gate.h"

void wait_at_gate() {}
