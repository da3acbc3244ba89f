// whetbench: the single-precision floating-point benchmark. Kernel: whetstone_kernel.cpp,
// recorder: whetstone_recorder.cpp, driver: whetbench_driver.cpp, record: results_file.cpp.
#include "whetbench_driver.h"

int main(int argc, char** argv) { return run_whetbench(argc, argv); }
