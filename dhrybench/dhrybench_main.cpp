// The tick-counter build: a monotonic millisecond clock, the runs product at full precision.
#include "clocks.h"
#include "dhrystone_driver.h"

int main() { return Dhrystone_Main("dhrybench", tick_counter_ms, Full_Precision); }
