// sortbench with the small size table and the scripted clocks, for whole-program tests.
// With SORTBENCH_WRONG_SLOT=N in the environment, slot N's routine is replaced by one that
// leaves the last two elements of each array exchanged (its input is already ascending).
#include <cstdlib>
#include <utility>

#include "sort_harness.h"

namespace {

void exchange_last_pair(std::int32_t* a, std::uint32_t n) {
    if (n >= 2) std::swap(a[n - 2], a[n - 1]);
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* wrong_slot = std::getenv("SORTBENCH_WRONG_SLOT")) {
        for (TimedRoutine& timed : timed_routines) {
            if (timed.slot == std::atoi(wrong_slot)) timed.routine = exchange_last_pair;
        }
    }
    return run_sortbench(argc, argv);
}
