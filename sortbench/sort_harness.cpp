/*
 * Runs the benchmark and prints its table. run_sortbench walks the rows of size_table and hands
 * each routine in timed_routines to test, which fills a block, times the calls, checks the order
 * and returns the mean seconds. The means go into the row and the titles into title_table;
 * print_results_table reads both, so it has to come after the rows. verify_order adds to err_cnt,
 * which helps to decide the exit status at the end.
 */
#include "sort_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clocks.h"
#include "console_text.h"
#include "standard_output.h"

// clang-format off
TimedRoutine timed_routines[timed_routine_count] = {
    {1, shell_sort,    "shell sort        "},
    {2, comb_sort,     "comb sort         "},
    {3, ex_quick_sort, "quick+insert sort "},
    {4, c_qsort,       "c qsort           "},
    {5, my_QSORT,      "my qsort          "},
};
// clang-format on

const char* title_table[result_slots] = {};

namespace {

// Order errors of the whole run, over every routine and row; never reset.
std::int32_t err_cnt = 0;

// Compared with the run's total after each whole array, so more than 100 error lines can appear;
// once the total is reached, each later check stops after its first array.
constexpr std::int32_t error_report_limit = 100;

// The numbers run on through the whole block: with n = 10, array 2 holds 20 to 29, already in
// order before the routine sees it.
void fill_ascending(std::int32_t* a, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) a[i] = static_cast<std::int32_t>(i);
}

// Reads every element the routine was given, so that none of the sorting can be left out.
void verify_order(const std::int32_t* block, std::uint32_t n, std::uint32_t m, const char* name) {
    for (std::uint32_t j = 0; j < m; ++j) {
        const std::int32_t* a = block + static_cast<std::size_t>(j) * n;
        // Written as k + 1 < n because n - 1 would wrap to 4294967295 for n = 0.
        for (std::uint32_t k = 0; k + 1 < n; ++k) {
            if (a[k + 1] < a[k]) {
                console_printf(stdout, "%s : <%d> [%d] : error %d,%d\n", name, static_cast<int>(j),
                               static_cast<int>(k), a[k], a[k + 1]);
                ++err_cnt;
            }
        }
        if (err_cnt >= error_report_limit) {
            console_printf(stdout, "too many errors.\n");
            return;
        }
    }
}

}  // namespace

std::uint64_t PERFCNT_getTick() { return perf_counter_ticks(); }

std::uint64_t PERFCNT_tickPerSec() {
    static std::uint64_t tick_per_sec = 0;
    if (tick_per_sec == 0) tick_per_sec = perf_counter_frequency();
    return tick_per_sec;
}

double test(SortRoutine fn, std::uint32_t n, std::uint32_t m, int verbose, const char* name) {
    const std::size_t elements = static_cast<std::size_t>(n) * m;
    // The extra 16 bytes keep the request above zero even when n or m is 0, where calloc might
    // return null without a shortage of memory.
    void* const block = std::calloc(elements * sizeof(std::int32_t) + 16, 1);
    if (verbose) console_printf(stdout, "%s : start\n", name);
    if (block == nullptr) {
        console_printf(stdout, "%s : not enough memory.\n", name);
        std::exit(exit_out_of_memory);
    }
    auto* const a = static_cast<std::int32_t*>(block);
    fill_ascending(a, elements);

    const std::uint64_t t0 = PERFCNT_getTick();
    // Only the calls lie between the two readings; filling and checking stay outside the measured
    // time.
    for (std::uint32_t j = 0; j < m; ++j) fn(a + static_cast<std::size_t>(j) * n, n);
    const std::uint64_t t1 = PERFCNT_getTick();

    verify_order(a, n, m, name);
    std::free(block);
    const std::uint64_t elapsed = t1 - t0;
    // Dividing by frequency times m gives the mean in one step: 5,000,000 ticks at 10,000,000 per
    // second over m = 100 calls are 0.005 s. m must not be 0.
    const std::uint64_t ticks_for_all_calls = PERFCNT_tickPerSec() * m;
    const double seconds = static_cast<double>(elapsed) / static_cast<double>(ticks_for_all_calls);
    if (verbose) console_printf(stdout, "%s : end(%g)\n", name, seconds);
    return seconds;
}

int run_sortbench(int argc, char** argv) {
    // Without a frequency no time can be given: say so instead of printing a table of nonsense.
    if (PERFCNT_tickPerSec() == 0) {
        console_printf(stderr,
                       "sortbench: the performance counter reports a frequency of 0 ticks per "
                       "second; no time can be measured.\n");
        return exit_no_counter;
    }
    int verbose = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0) verbose = 1;
    }
    // "\n%s (%dbytes) の SORT テスト\n"
    console_printf(stderr, "\n%s (%dbytes) \x82\xcc SORT \x83\x65\x83\x58\x83\x67\n", "int", 4);
    for (SizeRow& row : size_table) {
        // A base count of 100000 gives 1,000,000 calls; at 10 elements each, that is ten million
        // elements per routine.
        const std::int32_t m = row.base_count * 10;
        if (verbose) {
            // The lines of the last row first: in a joint log this line follows them.
            std::fflush(stdout);
            // "個数 %9d, 処理回数 %9d\n"
            console_printf(stderr, "\x8c\xc2\x90\x94 %9d, \x8f\x88\x97\x9d\x89\xf1\x90\x94 %9d\n",
                           row.length, m);
        }
        for (const TimedRoutine& timed : timed_routines) {
            title_table[timed.slot] = timed.title;
            row.seconds_per_call[timed.slot] =
                test(timed.routine, static_cast<std::uint32_t>(row.length),
                     static_cast<std::uint32_t>(m), verbose, timed.title);
        }
    }
    print_results_table();
    const bool printed = standard_output_written("sortbench");
    // Order errors outrank lost output: a run with both returns exit_order_errors.
    if (err_cnt != 0) return exit_order_errors;
    return printed ? 0 : exit_output_lost;
}

void print_results_table() {
    // "\n*** %s (%dbytes) の SORT テスト\n"
    console_printf(stdout, "\n*** %s (%dbytes) \x82\xcc SORT \x83\x65\x83\x58\x83\x67\n", "int", 4);
    console_printf(stdout, "\n");

    console_printf(stdout, ",%18s ,", "\x8c\xc2\x90\x94");  // "個数"
    // A cell takes 13 bytes, 10 for the number, 2 for the character and 1 for the comma, to line
    // up with the %12.3f cells below.
    for (const SizeRow& row : size_table)
        console_printf(stdout, "%10d\x8c\xc2,", row.length);  // 個
    console_printf(stdout, "\n");

    // "回数(結果は平均)": the base count, a tenth of the calls made
    console_printf(stdout, ",%18s ,", "\x89\xf1\x90\x94(\x8c\x8b\x89\xca\x82\xcd\x95\xbd\x8b\xcf)");
    for (const SizeRow& row : size_table)
        console_printf(stdout, "   (%5d\x89\xf1),", row.base_count);  // 回
    console_printf(stdout, "\n");

    for (int slot = 0; slot < result_slots; ++slot) {
        // A slot without a title was not run. Lines come out by slot number, whatever the order of
        // the runs.
        if (title_table[slot] == nullptr) continue;
        console_printf(stdout, ",%-18s ,", title_table[slot]);
        for (const SizeRow& row : size_table) {
            const double microseconds = row.seconds_per_call[slot] * 1000000;
            // A mean of 0.00000025 s prints as 0.250; a mean of 0, when the counter did not
            // advance, prints as dashes.
            if (microseconds > 0) {
                console_printf(stdout, "%12.3f,", microseconds);
            } else {
                console_printf(stdout, "%12s,", "---");
            }
        }
        console_printf(stdout, "\n");
    }
    console_printf(stdout, "\n");
}
