// Runs the kernel for the number of passes given, as a later calibration attempt (records
// nothing, prints nothing): the program that the listed-work check runs under callgrind.
#include <cstdlib>

#include "whetstone_kernel.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    whetstones(static_cast<std::int32_t>(std::atol(argv[1])), 100, 2);
    return 0;
}
