// Whole-program tests: the real sortbench where a run ends early (memory failure), otherwise
// sortbench_small, the same program built with a small size table and the scripted clocks.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>
#include <vector>

#include "run_program.h"
#include "text_encoding.h"

namespace {

// What a terminal with its usual settings receives for a line break.
std::string terminal_lines(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

const char* const titles[] = {"shell sort        ", "comb sort         ", "quick+insert sort ",
                              "c qsort           ", "my qsort          "};

const std::string heading = "\nint (4bytes) の SORT テスト\n";

// sortbench_small's rows: n = 10 ... 10000, b = 100 ... 1.
const std::string count_line =
    ",              個数 ,        10個,        20個,        30個,        40個,        50個,"
    "        64個,       100個,       128個,       256個,       512個,      1024個,      2000個,"
    "      5000個,     10000個,\n";
const std::string repeat_line =
    ",  回数(結果は平均) ,   (  100回),   (   50回),   (   33回),   (   25回),   (   20回),"
    "   (   15回),   (   10回),   (    7回),   (    3回),   (    2回),   (    1回),   (    1回),"
    "   (    1回),   (    1回),\n";
const std::string no_time = "         ---,";

const std::string row_lines =
    "個数        10, 処理回数      1000\n"
    "個数        20, 処理回数       500\n"
    "個数        30, 処理回数       330\n"
    "個数        40, 処理回数       250\n"
    "個数        50, 処理回数       200\n"
    "個数        64, 処理回数       150\n"
    "個数       100, 処理回数       100\n"
    "個数       128, 処理回数        70\n"
    "個数       256, 処理回数        30\n"
    "個数       512, 処理回数        20\n"
    "個数      1024, 処理回数        10\n"
    "個数      2000, 処理回数        10\n"
    "個数      5000, 処理回数        10\n"
    "個数     10000, 処理回数        10\n";

// A counter of 1,000,000 ticks per second whose readings give row 1 (1000 calls a routine)
// 1500, 2000, 123456789, 1 and 1000 ticks (the last across the 64-bit wrap) and every later
// test 0 ticks.
const std::vector<std::string> scripted_counter = {
    "FAKE_CLOCK_PERF_FREQUENCY=1000000",
    "FAKE_CLOCK_PERF_TICKS=0,1500,1500,3500,3500,123460289,123460289,123460290,-500,500"};
const char* const row1_cells[] = {"       1.500,", "       2.000,", "  123456.789,",
                                  "       0.001,", "       1.000,"};
const char* const row1_end_figures[] = {"1.5e-06", "2e-06", "0.123457", "1e-09", "1e-06"};

std::string scripted_table() {
    std::string table = "\n*** int (4bytes) の SORT テスト\n\n" + count_line + repeat_line;
    for (int slot = 0; slot < 5; ++slot) {
        table += std::string(",") + titles[slot] + " ," + row1_cells[slot] + repeated(no_time, 13) +
                 "\n";
    }
    return table + "\n";
}

std::string untimed_table() {
    std::string table = "\n*** int (4bytes) の SORT テスト\n\n" + count_line + repeat_line;
    for (const char* title : titles)
        table += std::string(",") + title + " ," + repeated(no_time, 14) + "\n";
    return table + "\n";
}

std::string scripted_progress_of_row(int row) {
    std::string lines;
    for (int slot = 0; slot < 5; ++slot) {
        lines += std::string(titles[slot]) + " : start\n";
        lines += std::string(titles[slot]) + " : end(" + (row == 0 ? row1_end_figures[slot] : "0") +
                 ")\n";
    }
    return lines;
}

std::string scripted_progress() {
    std::string lines;
    for (int row = 0; row < 14; ++row) lines += scripted_progress_of_row(row);
    return lines;
}

TEST(SortbenchRun, WithoutArgumentsHeadingOnStandardErrorTableOnStandardOutput) {
    const RunResult run = run_program(SORTBENCH_SMALL_PATH, {{}, scripted_counter});
    EXPECT_EQ(run.err, cp932(heading));
    EXPECT_EQ(run.out, cp932(scripted_table()));
    EXPECT_EQ(run.exit_status, 0);
}

// Standard error joined to standard output, as "2>&1 | ..." or "> log 2>&1" do: each row's line
// comes before that row's progress lines, and the table last.
TEST(SortbenchRun, AJointLogHasTheLinesInTheOrderTheyAreWritten) {
    RunOptions options{{"-v"}, scripted_counter};
    options.err_to_out = true;
    const RunResult run = run_program(SORTBENCH_SMALL_PATH, options);
    std::string log = heading;
    std::size_t row_start = 0;
    for (int row = 0; row < 14; ++row) {
        const std::size_t row_end = row_lines.find('\n', row_start) + 1;
        log += row_lines.substr(row_start, row_end - row_start) + scripted_progress_of_row(row);
        row_start = row_end;
    }
    EXPECT_EQ(run.out, cp932(log + scripted_table()));
    EXPECT_EQ(run.exit_status, 0);
}

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> args;
    bool verbose;
};

void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.name; }

class SortbenchArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(SortbenchArguments, OnlyAnExactDashVTurnsOnProgressLines) {
    const RunResult run = run_program(SORTBENCH_SMALL_PATH, {GetParam().args, scripted_counter});
    if (GetParam().verbose) {
        EXPECT_EQ(run.err, cp932(heading + row_lines));
        EXPECT_EQ(run.out, cp932(scripted_progress() + scripted_table()));
    } else {
        EXPECT_EQ(run.err, cp932(heading));
        EXPECT_EQ(run.out, cp932(scripted_table()));
    }
    EXPECT_EQ(run.exit_status, 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Arguments, SortbenchArguments,
    testing::Values(ArgumentsCase{"DashV",             {"-v"},              true},
                    ArgumentsCase{"DashVAfterAnother", {"table.csv", "-v"}, true},
                    ArgumentsCase{"DashVTwice",        {"-v", "-v"},        true},
                    ArgumentsCase{"UpperCase",         {"-V"},              false},
                    ArgumentsCase{"Longer",            {"-vv"},             false},
                    ArgumentsCase{"WithoutDash",       {"v"},               false},
                    ArgumentsCase{"TwoDashes",         {"--v"},             false},
                    ArgumentsCase{"TrailingSpace",     {"-v "},             false},
                    ArgumentsCase{"DashAlone",         {"-"},               false},
                    ArgumentsCase{"Empty",             {""},                false}),
    [](const testing::TestParamInfo<ArgumentsCase>& info) { return info.param.name; });
// clang-format on

// Slot 2 (comb sort) leaves the last two elements of every array exchanged: one order error an
// array. Row 1's 100th array brings the run's count to 100; from then on every test checks one
// array only and says "too many errors.".
TEST(SortbenchRun, OrderErrorsAreListedThenTheTableThenAFailingStatus) {
    const RunResult run = run_program(SORTBENCH_SMALL_PATH, {{}, {"SORTBENCH_WRONG_SLOT=2"}});
    const int lengths[] = {10, 20, 30, 40, 50, 64, 100, 128, 256, 512, 1024, 2000, 5000, 10000};
    const std::string comb = "comb sort          : ";
    const std::string too_many = "too many errors.\n";
    std::string expected;
    for (int j = 0; j < 100; ++j) {
        expected += comb + "<" + std::to_string(j) + "> [8] : error " + std::to_string(10 * j + 9) +
                    "," + std::to_string(10 * j + 8) + "\n";
    }
    expected += too_many + too_many + too_many + too_many;
    for (int row = 1; row < 14; ++row) {
        const int n = lengths[row];
        expected += too_many + comb + "<0> [" + std::to_string(n - 2) + "] : error " +
                    std::to_string(n - 1) + "," + std::to_string(n - 2) + "\n" + too_many +
                    too_many + too_many + too_many;
    }
    EXPECT_EQ(run.out, cp932(expected + untimed_table()));
    EXPECT_EQ(run.err, cp932(heading));
    EXPECT_EQ(run.exit_status, 2);
}

TEST(SortbenchRun, CounterWithoutFrequencyIsReportedAndFails) {
    const RunResult run =
        run_program(SORTBENCH_SMALL_PATH, {{"-v"}, {"FAKE_CLOCK_PERF_FREQUENCY=0"}});
    EXPECT_EQ(run.err,
              "sortbench: the performance counter reports a frequency of 0 ticks per second; no "
              "time can be measured.\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exit_status, 3);
}

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif

// The real program, whose first work block (row 1: 10,000,000 elements) cannot be had: under
// RLIMIT_AS, or in a sanitizer build (whose shadow memory needs more address space than any
// such limit leaves) under the sanitizer allocator's own size cap.
RunResult run_without_memory_for_the_first_block(const std::vector<std::string>& args) {
    RunOptions options{args, {}};
#if defined(SANITIZED_BUILD)
    options.environment = {"ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=16"};
    RunResult run = run_program(SORTBENCH_PATH, options);
    const std::string warning = "WARNING: AddressSanitizer failed to allocate";
    const std::size_t at = run.err.find(warning);
    if (at != std::string::npos) {
        const std::size_t line = run.err.rfind('\n', at) + 1;
        run.err.erase(line, run.err.find('\n', at) + 1 - line);
    }
    return run;
#else
    // The program starts in 8 MiB; the block is 40 MB.
    options.limit = ResourceLimit{RLIMIT_AS, 16u << 20};
    return run_program(SORTBENCH_PATH, options);
#endif
}

TEST(SortbenchRun, WorkBlockThatCannotBeHadEndsTheRunWithStatus1) {
    const RunResult plain = run_without_memory_for_the_first_block({});
    EXPECT_EQ(plain.err, cp932(heading));
    EXPECT_EQ(plain.out, "shell sort         : not enough memory.\n");
    EXPECT_EQ(plain.exit_status, 1);

    const RunResult verbose = run_without_memory_for_the_first_block({"-v"});
    EXPECT_EQ(verbose.err, cp932(heading + "個数        10, 処理回数   1000000\n"));
    EXPECT_EQ(verbose.out, "shell sort         : start\nshell sort         : not enough memory.\n");
    EXPECT_EQ(verbose.exit_status, 1);
}

// The screen a terminal shows for the bytes it received, one string a cell: a carriage return
// goes back to the start of the row, a line break down one row, and a character takes as many
// cells as its display width (a double-width character leaves its second cell empty). The
// bytes are read as UTF-8; anything a plain text stream never holds empties the screen, so the
// test fails.
std::vector<std::vector<std::string>> screen_of(const std::string& bytes) {
    std::vector<std::vector<std::string>> rows(1);
    std::size_t row = 0, column = 0;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            if (bytes[i] == '\r') column = 0;
            if (bytes[i] == '\n' && ++row == rows.size()) rows.emplace_back();
            ++i;
            continue;
        }
        wchar_t character = 0;
        const std::size_t length =
            std::mbrtowc(&character, bytes.data() + i, bytes.size() - i, &state);
        const int width = length == 0 || length > bytes.size() ? -1 : wcwidth(character);
        if (width < 1) return {};
        std::vector<std::string>& cells = rows[row];
        if (cells.size() < column + static_cast<std::size_t>(width))
            cells.resize(column + static_cast<std::size_t>(width));
        cells[column] = bytes.substr(i, length);
        for (int extra = 1; extra < width; ++extra) cells[column + extra].clear();
        column += static_cast<std::size_t>(width);
        i += length;
    }
    return rows;
}

// The screen columns of the commas of every table row (the rows that start with one).
std::vector<std::vector<std::size_t>> table_comma_columns(const std::string& terminal_bytes) {
    std::vector<std::vector<std::size_t>> table;
    for (const std::vector<std::string>& cells : screen_of(terminal_bytes)) {
        if (cells.empty() || cells[0] != ",") continue;
        std::vector<std::size_t> commas;
        for (std::size_t column = 0; column < cells.size(); ++column) {
            if (cells[column] == ",") commas.push_back(column);
        }
        table.push_back(commas);
    }
    return table;
}

TEST(SortbenchTerminal, Utf8TerminalShowsTheSameTableInUtf8WithAlignedColumns) {
    const RunResult run = run_in_terminal(
        SORTBENCH_SMALL_PATH, {{}, {scripted_counter[0], scripted_counter[1], "LANG=C.UTF-8"}});
    EXPECT_EQ(run.terminal, terminal_lines(heading + scripted_table()));
    EXPECT_EQ(run.exit_status, 0);

    // The columns as the screen shows them: the Japanese headings take two cells a character.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const std::vector<std::vector<std::size_t>> columns = table_comma_columns(run.terminal);
    std::setlocale(LC_CTYPE, "C");
    ASSERT_EQ(columns.size(), 7u);  // the count, repeat and five routine rows
    for (const std::vector<std::size_t>& row : columns) EXPECT_EQ(row, columns[0]);
    ASSERT_EQ(columns[0].size(), 16u);
    EXPECT_EQ(columns[0][1], 20u);  // a comma, 18 columns of title, a space, the comma
    for (std::size_t cell = 2; cell < 16; ++cell) {
        EXPECT_EQ(columns[0][cell] - columns[0][cell - 1], 13u) << "cell " << cell;
    }
}

TEST(SortbenchTerminal, TerminalOfAnotherLocaleGetsTheCp932Bytes) {
    for (const char* locale : {"LANG=C", "LANG=ja_JP.SJIS"}) {
        SCOPED_TRACE(locale);
        const RunResult run = run_in_terminal(
            SORTBENCH_SMALL_PATH, {{}, {scripted_counter[0], scripted_counter[1], locale}});
        EXPECT_EQ(run.terminal, terminal_lines(cp932(heading + scripted_table())));
        EXPECT_EQ(run.exit_status, 0);
    }
}

}  // namespace
