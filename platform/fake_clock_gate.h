// Where a held reading of a scripted clock waits (see fake_clocks.h).
#pragma once

// Writes one byte to the FIFO "arrived" in the folder FAKE_CLOCK_GATE names, then waits for one
// byte from the FIFO "release" there. A gate that cannot be opened holds nothing.
void wait_at_gate();
