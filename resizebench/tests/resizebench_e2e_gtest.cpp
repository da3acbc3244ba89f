// Runs the resizebench executables and compares standard output, standard error and the exit
// status byte for byte. resizebench_fakeclock is the same program with the process clock
// scripted through FAKE_CLOCK_PROCESS_MS, so that the printed times are exact;
// resizebench_counting also has counting stand-ins for the resize routines.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_names.h"

namespace {

// Runs program with args and the extra environment variables ("NAME=value"); standard input
// is /dev/null.
RunResult run(const char* program, const std::vector<std::string>& args,
              const std::vector<std::string>& extra_env = {}) {
    return run_program(program, {args, extra_env});
}

// The usage text in code page 932.
const std::string usage_text =
    "usage>test [-opts] file(s)\n"
    "  \x83\x65\x83\x58\x83\x67\x83\x8B\x81\x5B\x83\x60\x83\x93.\n"
    "  -cN   \x8E\x8E\x8D\x73\x89\xF1\x90\x94\x82\xCC\x8E\x77\x92\xE8\n"
    "  -v    \x8C\x6F\x89\xDF\x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57\x82\xF0\x91\x9D\x82\xE2\x82"
    "\xB7\n";

// The header in code page 932; calls is the count already right-aligned in nine columns.
std::string header(const std::string& calls) {
    return "\n\x83\x65\x83\x58\x83\x67\x8C\x76\x91\xAA(" + calls +
           "\x89\xF1\x8E\xC0\x8D\x73\x82\xCC\x95\xBD\x8B\xCF) (\x83\x7E\x83\x8A\x95\x62)\n";
}

struct RunCase {
    const char* what;
    std::vector<std::string> args;
    std::string clock_ms;  // FAKE_CLOCK_PROCESS_MS
    std::string out;
    std::string err;
    unsigned long calls;  // resizes the run makes
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.what; }

std::string test_line(const std::string& time_field) {
    return ",test                  ," + time_field + ",\n";
}

const RunCase run_cases[] = {
    {"count 0 runs once",
     {"-c0"},
     "0,1000",
     header("        1") + test_line("    1000.000"),
     "",
     1},
    {"no digits run once",
     {"-c"},
     "0,1000",
     header("        1") + test_line("    1000.000"),
     "",
     1},
    {"letters run once",
     {"-cabc"},
     "0,1000",
     header("        1") + test_line("    1000.000"),
     "",
     1},
    {"hexadecimal count",
     {"-c0x10"},
     "0,16000",
     header("       16") + test_line("    1000.000"),
     "",
     16},
    {"octal count", {"-c010"}, "0,8000", header("        8") + test_line("    1000.000"), "", 8},
    // The count ends at the first character that does not fit: 8 is no octal digit.
    {"08 reads as octal 0 and runs once",
     {"-c08"},
     "0,1000",
     header("        1") + test_line("    1000.000"),
     "",
     1},
    {"letters after the digits are ignored",
     {"-c5x"},
     "0,5000",
     header("        5") + test_line("    1000.000"),
     "",
     5},
    {"count as a separate argument is ignored",
     {"-c", "10"},
     "0,1000",
     header("        1") + test_line("    1000.000"),
     "",
     1},
    {"file names are ignored",
     {"file.txt", "other"},
     "0,1000",
     header("        1") + test_line("    1000.000"),
     "",
     1},
    {"a later count replaces an earlier one",
     {"-c5", "-c2"},
     "0,1000",
     header("        2") + test_line("     500.000"),
     "",
     2},
    {"the largest count is accepted",
     {"-c2147483647", "-c3"},
     "0,3000",
     header("        3") + test_line("    1000.000"),
     "",
     3},
    {"three decimals", {"-c3"}, "0,1", header("        3") + test_line("       0.333"), "", 3},
    {"zero ticks print dashes",
     {"-c3"},
     "0,0",
     header("        3") + test_line("         ---"),
     "",
     3},
    {"a wrapping clock gives the forward distance",
     {"-c2"},
     "4294967295,999",
     header("        2") + test_line("     500.000"),
     "",
     2},
    {"any -v word is verbose",
     {"-verbose", "-c2"},
     "0,1000",
     header("        2") + test_line("     500.000"),
     "\ttest:start\n\ttest:end (500000.000000)\n",
     2},
    {"a name suppresses the header and labels line and messages",
     {"-tbilinear", "-v"},
     "0,20",
     ",bilinear              ,      20.000,\n",
     "\tbilinear:start\n\tbilinear:end (20000.000000)\n",
     1},
    {"a lone -t gives an empty label",
     {"-t"},
     "0,1000",
     ",                      ,    1000.000,\n",
     "",
     1},
    {"a long name is printed in full",
     {"-tabcdefghijklmnopqrstuvwxyz"},
     "0,1000",
     ",abcdefghijklmnopqrstuvwxyz ,    1000.000,\n",
     "",
     1},
};

// The program with scripted clocks and the real resize routines.
class FakeClockRun : public testing::TestWithParam<RunCase> {};

TEST_P(FakeClockRun, PrintsTheExactReport) {
    const RunCase& c = GetParam();
    const RunResult outcome =
        run(RESIZEBENCH_FAKECLOCK_PATH, c.args, {"FAKE_CLOCK_PROCESS_MS=" + c.clock_ms});
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.exit_status, 0);
}

// Real resizes take a while in the sanitizer build: the longer runs are left to the counting
// build below.
std::vector<RunCase> short_run_cases() {
    std::vector<RunCase> cases;
    for (const RunCase& c : run_cases) {
        if (c.calls <= 3) cases.push_back(c);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Resizebench, FakeClockRun, testing::ValuesIn(short_run_cases()),
                         NameByWhat());

// The program with scripted clocks and counting stand-ins for the resize routines: the same
// report, and exactly the expected number of resizes, each with the benchmark's arguments.
class CountingRun : public testing::TestWithParam<RunCase> {};

TEST_P(CountingRun, PrintsTheExactReportAfterTheExpectedResizes) {
    const RunCase& c = GetParam();
    const std::string log_path = make_temp_file();
    const RunResult outcome =
        run(RESIZEBENCH_COUNTING_PATH, c.args,
            {"FAKE_CLOCK_PROCESS_MS=" + c.clock_ms, "RESIZEBENCH_CALL_LOG=" + log_path});
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(read_file(log_path), std::to_string(c.calls) + " benchmark\n");
    std::remove(log_path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Resizebench, CountingRun, testing::ValuesIn(run_cases), NameByWhat());

struct RefusedCase {
    const char* what;
    std::vector<std::string> args;
    std::string err;
};

std::string out_of_range(const std::string& argument) {
    return "resizebench: " + argument + ": the count must lie between 0 and 2147483647\n" +
           usage_text;
}

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

const RefusedCase refused_cases[] = {
    {"no arguments", {}, usage_text},
    {"unknown option after valid ones", {"-c5", "-v", "-tname", "-x"}, usage_text},
    {"a lone dash", {"file.txt", "-"}, usage_text},
    {"largest count accepted before an unknown option", {"-c2147483647", "-q"}, usage_text},
    {"negative count", {"-c-1"}, out_of_range("-c-1")},
    {"negative hexadecimal count", {"-c-0x10"}, out_of_range("-c-0x10")},
    {"count just above the signed range", {"-c2147483648"}, out_of_range("-c2147483648")},
    {"count that would wrap to -1", {"-c4294967295"}, out_of_range("-c4294967295")},
    {"count beyond the range of long",
     {"-c99999999999999999999999"},
     out_of_range("-c99999999999999999999999")},
    {"a bad count stops before a later good one", {"-c-5", "-c3"}, out_of_range("-c-5")},
};

class RefusedRun : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRun, PrintsOnlyToStandardErrorAndEndsWithStatus1) {
    const RefusedCase& c = GetParam();
    const RunResult outcome = run(RESIZEBENCH_PATH, c.args);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.exit_status, 1);
}

INSTANTIATE_TEST_SUITE_P(Resizebench, RefusedRun, testing::ValuesIn(refused_cases), NameByWhat());

// Standard error joined to standard output, as "2>&1" does: the header comes before the progress
// messages, the table line after them.
TEST(Resizebench, AJointLogHasTheLinesInTheOrderTheyAreWritten) {
    RunOptions options{{"-v", "-c2"}, {"FAKE_CLOCK_PROCESS_MS=0,1000"}};
    options.err_to_out = true;
    const RunResult outcome = run_program(RESIZEBENCH_FAKECLOCK_PATH, options);
    EXPECT_EQ(outcome.out, header("        2") + "\ttest:start\n\ttest:end (500000.000000)\n" +
                               test_line("     500.000"));
    EXPECT_EQ(outcome.exit_status, 0);
}

// The real program with the real clock: only the figure is free.
TEST(Resizebench, RealRunPrintsHeaderAndOneTableLine) {
    const RunResult outcome = run(RESIZEBENCH_PATH, {"-c2"});
    const std::string h = header("        2");
    ASSERT_EQ(outcome.out.substr(0, h.size()), h);
    const std::string line = outcome.out.substr(h.size());
    EXPECT_TRUE(std::regex_match(
        line, std::regex(",test                  ,( {9}---|[ 0-9]{8}\\.[0-9]{3}),\n")))
        << line;
    EXPECT_EQ(line.size(), std::string(",test                  ,    1000.000,\n").size());
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_status, 0);
}

}  // namespace
