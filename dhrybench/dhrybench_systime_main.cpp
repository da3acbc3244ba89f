// The system-time build: wall-clock milliseconds, the runs product rounded to single precision.
#include "clocks.h"
#include "dhrystone_driver.h"

int main() { return Dhrystone_Main("dhrybench_systime", system_time_ms, Single_Precision); }
