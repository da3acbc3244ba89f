/*
 * Checks the result table and the timing of routines within one process. Each test first sets up
 * shared state, either the titles and times in title_table and size_table or a scripted PERF_TICKS
 * counter, then runs the code under capture_stdout and compares the text with an exact
 * expectation. The script has to be in place before test is called, because test reads the counter
 * before and after the routine calls. recording_routine stands where a sort would and logs what it
 * was handed in the file-level calls vector.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "text_encoding.h"
#include "fake_clocks.h"
#include "sort_harness.h"

namespace {

// Points descriptor 1 at a temporary file while body runs. The first flush keeps text buffered
// earlier out of the capture; the one after body must come before descriptor 1 is restored, or the
// tail would go to the real output.
std::string capture_stdout(const std::function<void()>& body) {
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    const int saved = dup(1);
    dup2(fileno(capture), 1);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    // The duplicated descriptor shares its file offset with capture, which now stands at the end
    // of the text.
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
    std::fclose(capture);
    return text;
}

const std::string no_time = "         ---,";

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The table of the real size table; the work itself is not run, the times are set.
TEST(ResultsTable, RealSizeTableWithSetTimes) {
    const char* const titles[] = {"shell sort        ", "comb sort         ", "quick+insert sort ",
                                  "c qsort           ", "my qsort          "};
    for (int slot = 1; slot <= 5; ++slot) title_table[slot] = titles[slot - 1];
    for (SizeRow& row : size_table) {
        for (double& seconds : row.seconds_per_call) seconds = 0;
    }
    // Times are set in seconds and printed in microseconds, so 1.5e-6 shows as 1.500. The index is
    // the same 1-based slot as the title's.
    size_table[0].seconds_per_call[1] = 1.5e-6;
    size_table[13].seconds_per_call[1] = 0.0192126;
    // Negative and NaN times show as dashes, just like zero.
    size_table[5].seconds_per_call[3] = -1.0;
    size_table[6].seconds_per_call[3] = std::nan("");
    size_table[7].seconds_per_call[3] = 4e-10;            // above zero, though it rounds to 0.000
    size_table[0].seconds_per_call[4] = 1234.5678901234;  // wider than its cell
    size_table[10].seconds_per_call[5] = 2.5e-5;

    const std::string expected =
        "\n*** int (4bytes) の SORT テスト\n"
        "\n"
        ",              個数 ,        10個,        20個,        30個,        40個,        50個,"
        "        64個,       100個,       128個,       256個,       512個,      1024個,     "
        "10000個,"
        "    100000個,   1000000個,\n"
        ",  回数(結果は平均) ,   (100000回),   (50000回),   (33333回),   (25000回),   (20000回),"
        "   (15620回),   (10000回),   ( 7810回),   ( 3900回),   ( 1950回),   (  980回),   (  "
        "100回),"
        "   (   10回),   (    1回),\n"
        ",shell sort         ,       1.500," +
        repeated(no_time, 12) +
        "   19212.600,\n"
        ",comb sort          ," +
        repeated(no_time, 14) +
        "\n"
        ",quick+insert sort  ," +
        repeated(no_time, 7) + "       0.000," + repeated(no_time, 6) +
        "\n"
        ",c qsort            ,1234567890.123," +
        repeated(no_time, 13) +
        "\n"
        ",my qsort           ," +
        repeated(no_time, 10) + "      25.000," + repeated(no_time, 3) +
        "\n"
        "\n";
    EXPECT_EQ(capture_stdout(print_results_table), cp932(expected));
    for (const char*& title : title_table) title = nullptr;
}

// What a routine saw on each call: where its array began, how long it was, what it held, and
// how many counter readings had been taken by then.
struct Call {
    const std::int32_t* first;
    std::uint32_t n;
    std::vector<std::int32_t> values;
    int counter_reads;
};
std::vector<Call> calls;

// Leaves the array as it is: it arrives ascending, so test finds no order error to print.
void recording_routine(std::int32_t* a, std::uint32_t n) {
    calls.push_back({a, n, std::vector<std::int32_t>(a, a + n), fake_clock_reads("PERF_TICKS")});
}

TEST(Test, CallsTheRoutineOnConsecutiveAscendingArraysBetweenTheTwoReadings) {
    fake_clock_script("PERF_TICKS", {1000, 1000});
    calls.clear();
    std::string printed = capture_stdout([] { test(recording_routine, 7, 5, 0, "recording"); });
    EXPECT_EQ(printed, "");
    ASSERT_EQ(calls.size(), 5u);
    for (std::uint32_t j = 0; j < 5; ++j) {
        EXPECT_EQ(calls[j].first, calls[0].first + 7 * j);
        EXPECT_EQ(calls[j].n, 7u);
        std::vector<std::int32_t> ascending;
        for (std::int32_t k = 0; k < 7; ++k)
            ascending.push_back(static_cast<std::int32_t>(7 * j) + k);
        EXPECT_EQ(calls[j].values, ascending);
        // One reading is taken before the first call and the second only after the last.
        EXPECT_EQ(calls[j].counter_reads, 1);
    }
    EXPECT_EQ(fake_clock_reads("PERF_TICKS"), 2);
}

// The scripted counter runs at the default 1,000,000,000 ticks per second.
TEST(Test, MeanSecondsPerCallAcrossTheCounterWrap) {
    // 1500 - (-500) is 2000 ticks; at 1e9 ticks per second over 100 calls that makes 2000 / 1e11 =
    // 2e-08 seconds a call.
    fake_clock_script("PERF_TICKS", {-500, 1500});
    double seconds = 0;
    const std::string printed =
        capture_stdout([&] { seconds = test(shell_sort, 10, 100, 1, "shell sort        "); });
    EXPECT_EQ(seconds, 2000.0 / 1e11);
    EXPECT_EQ(printed, "shell sort         : start\nshell sort         : end(2e-08)\n");
}

TEST(Test, ZeroTicksGiveZeroSeconds) {
    // Both readings get this one entry, so their difference is 0.
    fake_clock_script("PERF_TICKS", {77});
    double seconds = -1;
    const std::string printed = capture_stdout([&] { seconds = test(comb_sort, 3, 4, 1, "comb"); });
    EXPECT_EQ(seconds, 0.0);
    EXPECT_EQ(printed, "comb : start\ncomb : end(0)\n");
}

void flatten(std::int32_t* a, std::uint32_t n) {
    for (std::uint32_t i = 1; i < n; ++i) a[i] = a[0];
}

TEST(Test, EqualNeighboursAndSingleElementArraysAreNoError) {
    // flatten makes all neighbours equal, so only a left value greater than its right one may
    // count as an error. Lengths 1 and 0 have no pair to compare.
    const std::string printed = capture_stdout([] {
        test(flatten, 10, 3, 0, "flat");
        test(shell_sort, 1, 3, 0, "single");
        test(shell_sort, 0, 3, 0, "empty");
    });
    EXPECT_EQ(printed, "");
}

}  // namespace
