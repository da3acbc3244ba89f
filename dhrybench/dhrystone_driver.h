// The driver of the integer benchmark: set-up, run count, timed runs, report and results.
#pragma once

#include <cstdint>

#include "dhrystone.h"

// How a build forms Number_Of_Runs × 1000 before the two results divisions.
enum Runs_Product_Precision { Full_Precision, Single_Precision };

// The whole program for one build: the name its messages give, the millisecond clock it reads
// (since program start, 1000 ticks per second) and the precision of its runs product. Returns the
// exit status: 0, 1 for a run count that cannot be read, exit_output_lost (standard_output.h).
int Dhrystone_Main(const char* Name, std::uint32_t (*Read_Clock_Ms)(),
                   Runs_Product_Precision Precision);

// Calls Run(Run_Number) for Run_Number = First, First + 1, ..., Last, and not at all when Last
// lies below First. The counter never steps past Last, so Last may be the largest Integer.
template <typename Run_Body>
inline void For_Each_Run(Integer First, Integer Last, Run_Body Run) {
    if (Last < First) return;
    for (Integer Run_Number = First;; ++Run_Number) {
        Run(Run_Number);
        if (Run_Number == Last) break;
    }
}
