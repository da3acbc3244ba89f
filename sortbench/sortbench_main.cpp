// sortbench: times five sort routines over fourteen array lengths and prints the mean time per
// call in microseconds as a comma-separated table; "-v" adds progress lines.
#include "sort_harness.h"

int main(int argc, char** argv) { return run_sortbench(argc, argv); }
