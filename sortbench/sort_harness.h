// The timing harness of sortbench: for each row of the size table and each timed routine, one
// call of test times m calls of the routine on ascending arrays of n elements with the
// performance counter, checks the order of every array and gives the mean seconds per call;
// the table of means is printed at the end.
#pragma once

#include <cstdint>

#include "sort_routines.h"

constexpr int size_table_rows = 14;
constexpr int result_slots = 32;

// Exit statuses besides 0 for a complete, correct run.
constexpr int exit_out_of_memory = 1;  // a work block could not be allocated
constexpr int exit_order_errors = 2;   // a routine left an array out of order
constexpr int exit_no_counter = 3;     // the performance counter has no frequency
// And exit_output_lost (4, standard_output.h): standard output could not be written.

struct SizeRow {
    std::int32_t length;      // n, the elements per array
    std::int32_t base_count;  // b; each routine is called b × 10 times, the table prints b
    double seconds_per_call[result_slots];
};

// Defined in sort_size_table.cpp, which a test build compiles with a smaller table.
extern SizeRow size_table[size_table_rows];

struct TimedRoutine {
    int slot;  // the routine's place in the title table and in each row's results
    SortRoutine routine;
    const char* title;
};

// The five timed routines in the order they run; a test build may replace one.
constexpr int timed_routine_count = 5;
extern TimedRoutine timed_routines[timed_routine_count];

// The title of every slot that has been run, null for the others.
extern const char* title_table[result_slots];

// The performance counter's reading and its frequency in ticks per second. The frequency is
// asked of the platform until it answers with a value other than 0, then kept.
std::uint64_t PERFCNT_getTick();
std::uint64_t PERFCNT_tickPerSec();

// Times m calls of fn on consecutive arrays of n ascending elements and checks their order;
// returns the mean seconds per call. Ends the program when the work block cannot be had.
double test(SortRoutine fn, std::uint32_t n, std::uint32_t m, int verbose, const char* name);

// The whole run: heading, all rows, the results table. Returns the exit status.
int run_sortbench(int argc, char** argv);

// The results table from size_table and title_table, on standard output.
void print_results_table();
