// The whole programs, run as a user runs them: run count on standard input, exact bytes of
// standard output and standard error, exit status. The test builds read scripted clocks.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// Runs the program with the given standard input and environment settings (NAME=value), under
// an optional resource limit, and collects what it writes.
RunResult Run_Program(const char* Path, const std::string& Input,
                      const std::vector<std::string>& Settings = {},
                      const std::optional<ResourceLimit>& Limit = std::nullopt) {
    return run_program(Path, {{}, Settings, Input, "", Limit});
}

// Each build takes its two readings from its own variable, FAKE_CLOCK_TICK_MS or
// FAKE_CLOCK_SYSTEM_MS, written as "first,second".
const char* const Tick_Build = DHRYBENCH_FAKECLOCK;
const char* const Systime_Build = DHRYBENCH_SYSTIME_FAKECLOCK;

// The default is this test's own DHRYBENCH_REGISTER_FLAG, so the tests and the programs they run
// must be built with the same value. The text ends at the prompt without a newline, which is all a
// program prints before it accepts a count.
std::string Header(bool Register_Flag = DHRYBENCH_REGISTER_FLAG) {
    return std::string("\n"
                       "Dhrystone Benchmark, Version 2.1 (Language: C)\n"
                       "\n") +
           (Register_Flag ? "Program compiled with 'register' attribute\n"
                          : "Program compiled without 'register' attribute\n") +
           "\n"
           "Please give the number of runs through the benchmark: ";
}

// The report after at least one run: every value at its "should be" value.
std::string Report_After_Runs(long long Count) {
    // The leading newline is the one printed once the count has been read; it ends the prompt's
    // line. The count shows in two places, as itself and as Count + 10. Both Ptr_Comp lines hold a
    // placeholder, so the actual output must go through Take_Addresses before it is compared.
    return "\n"
           "Execution starts, " + std::to_string(Count) + " runs through Dhrystone\n"
           "Execution ends\n"
           "\n"
           "Final values of the variables used in the benchmark:\n"
           "\n"
           "Int_Glob:            5\n"
           "        should be:   5\n"
           "Bool_Glob:           1\n"
           "        should be:   1\n"
           "Ch_1_Glob:           A\n"
           "        should be:   A\n"
           "Ch_2_Glob:           B\n"
           "        should be:   B\n"
           "Arr_1_Glob[8]:       7\n"
           "        should be:   7\n"
           "Arr_2_Glob[8][7]:    " + std::to_string(Count + 10) + "\n"
           "        should be:   Number_Of_Runs + 10\n"
           "Ptr_Glob->\n"
           "  Ptr_Comp:          <address>\n"
           "        should be:   (implementation-dependent)\n"
           "  Discr:             0\n"
           "        should be:   0\n"
           "  Enum_Comp:         2\n"
           "        should be:   2\n"
           "  Int_Comp:          17\n"
           "        should be:   17\n"
           "  Str_Comp:          DHRYSTONE PROGRAM, SOME STRING\n"
           "        should be:   DHRYSTONE PROGRAM, SOME STRING\n"
           "Next_Ptr_Glob->\n"
           "  Ptr_Comp:          <address>\n"
           "        should be:   (implementation-dependent), same as above\n"
           "  Discr:             0\n"
           "        should be:   0\n"
           "  Enum_Comp:         1\n"
           "        should be:   1\n"
           "  Int_Comp:          18\n"
           "        should be:   18\n"
           "  Str_Comp:          DHRYSTONE PROGRAM, SOME STRING\n"
           "        should be:   DHRYSTONE PROGRAM, SOME STRING\n"
           "Int_1_Loc:           5\n"
           "        should be:   5\n"
           "Int_2_Loc:           13\n"
           "        should be:   13\n"
           "Int_3_Loc:           7\n"
           "        should be:   7\n"
           "Enum_Loc:            1\n"
           "        should be:   1\n"
           "Str_1_Loc:           DHRYSTONE PROGRAM, 1'ST STRING\n"
           "        should be:   DHRYSTONE PROGRAM, 1'ST STRING\n"
           "Str_2_Loc:           DHRYSTONE PROGRAM, 2'ND STRING\n"
           "        should be:   DHRYSTONE PROGRAM, 2'ND STRING\n"
           "\n";
}

// The report when no run is made: the set-up values; the characters are zero bytes, the
// second record is still all zero and Str_2_Loc empty.
std::string Report_Without_Runs(long long Count) {
    using namespace std::string_literals;
    // The s suffix applies to the whole run of adjacent literals and makes it a std::string of
    // known length. As a plain C string, the text would end at the zero byte printed for
    // Ch_1_Glob. Arr_2_Glob[8][7] keeps the 10 from set-up whatever Count is, and Count itself
    // appears just in the first line.
    return "\n"
           "Execution starts, " + std::to_string(Count) + " runs through Dhrystone\n"
           "Execution ends\n"
           "\n"
           "Final values of the variables used in the benchmark:\n"
           "\n"
           "Int_Glob:            0\n"
           "        should be:   5\n"
           "Bool_Glob:           0\n"
           "        should be:   1\n"
           "Ch_1_Glob:           \0\n"s
           "        should be:   A\n"
           "Ch_2_Glob:           \0\n"s
           "        should be:   B\n"
           "Arr_1_Glob[8]:       0\n"
           "        should be:   7\n"
           "Arr_2_Glob[8][7]:    10\n"
           "        should be:   Number_Of_Runs + 10\n"
           "Ptr_Glob->\n"
           "  Ptr_Comp:          <address>\n"
           "        should be:   (implementation-dependent)\n"
           "  Discr:             0\n"
           "        should be:   0\n"
           "  Enum_Comp:         2\n"
           "        should be:   2\n"
           "  Int_Comp:          40\n"
           "        should be:   17\n"
           "  Str_Comp:          DHRYSTONE PROGRAM, SOME STRING\n"
           "        should be:   DHRYSTONE PROGRAM, SOME STRING\n"
           "Next_Ptr_Glob->\n"
           "  Ptr_Comp:          <address>\n"
           "        should be:   (implementation-dependent), same as above\n"
           "  Discr:             0\n"
           "        should be:   0\n"
           "  Enum_Comp:         0\n"
           "        should be:   1\n"
           "  Int_Comp:          0\n"
           "        should be:   18\n"
           "  Str_Comp:          \n"
           "        should be:   DHRYSTONE PROGRAM, SOME STRING\n"
           "Int_1_Loc:           0\n"
           "        should be:   5\n"
           "Int_2_Loc:           0\n"
           "        should be:   13\n"
           "Int_3_Loc:           0\n"
           "        should be:   7\n"
           "Enum_Loc:            0\n"
           "        should be:   1\n"
           "Str_1_Loc:           DHRYSTONE PROGRAM, 1'ST STRING\n"
           "        should be:   DHRYSTONE PROGRAM, 1'ST STRING\n"
           "Str_2_Loc:           \n"
           "        should be:   DHRYSTONE PROGRAM, 2'ND STRING\n"
           "\n";
}

// Takes the place of Results when fewer than 2000 ms lie between the two readings.
const std::string Too_Short =
    "Measured time too small to obtain meaningful results\n"
    "Please increase number of runs\n"
    "\n";

// Callers pass the numbers already padded as "%6.1f" prints them, for example "   2.0"; the space
// before each newline is added here.
std::string Results(const std::string& Usec, const std::string& Per_Second) {
    return "Microseconds for one run through Dhrystone: " + Usec + " \n"
           "Dhrystones per Second:                      " + Per_Second + " \n"
           "\n";
}

// Replaces the numbers of the two Ptr_Comp lines by "<address>" and returns them.
std::vector<std::string> Take_Addresses(std::string& Out) {
    // Includes the padding, so what follows the label up to the newline is exactly the printed
    // number.
    const std::string Label = "  Ptr_Comp:          ";
    std::vector<std::string> Addresses;
    // Changing the text behind a label does not move the label itself, so the search can go on one
    // character further.
    for (std::size_t At = Out.find(Label); At != std::string::npos;
         At = Out.find(Label, At + 1)) {
        const std::size_t Start = At + Label.size();
        const std::size_t End = Out.find('\n', Start);
        Addresses.push_back(Out.substr(Start, End - Start));
        // Changes the caller's string, so this function has to run before the comparison. The
        // number is saved first, as this step overwrites it.
        Out.replace(Start, End - Start, "<address>");
    }
    return Addresses;
}

// An address as the report prints it: the low 32 bits of a pointer, a signed decimal.
bool Is_Printed_Address(const std::string& Text) {
    char* End = nullptr;
    errno = 0;
    const long long Value = std::strtoll(Text.c_str(), &End, 10);
    // The whole text must be one number: an empty string, trailing characters or a value too large
    // for long long all fail. Zero is refused because it is what an unset link prints.
    return !Text.empty() && *End == '\0' && errno == 0 && Value != 0 && Value >= INT32_MIN &&
           Value <= INT32_MAX;
}

// Two counts show that the final values do not depend on the number of runs, apart from the run
// counter: 11 after one run, 1010 after a thousand.
TEST(Dhrybench_Report, RunsLeaveEveryValueAtItsShouldBeValueInBothBuilds) {
    for (const char* Program : {Tick_Build, Systime_Build}) {
        for (long long Count : {1LL, 1000LL}) {
            RunResult Run = Run_Program(Program, std::to_string(Count) + "\n");
            const std::vector<std::string> Addresses = Take_Addresses(Run.out);
            EXPECT_EQ(Run.out, Header() + Report_After_Runs(Count) + Too_Short)
                << Program << ", " << Count << " runs";
            EXPECT_EQ(Run.err, "");
            EXPECT_EQ(Run.exit_status, 0);
            // An ASSERT, because the lines below index the vector and would read past its end if a
            // Ptr_Comp line were absent.
            ASSERT_EQ(Addresses.size(), 2u);
            EXPECT_TRUE(Is_Printed_Address(Addresses[0])) << Addresses[0];
            // After a run both links lead to the second record: the first has pointed there since
            // set-up, and Update_Records leaves the second pointing to itself.
            EXPECT_EQ(Addresses[0], Addresses[1]);
        }
    }
}

// The lowest count is the smallest 32-bit integer, still a valid input. The first record's link is
// set before any run, so its address must be there even when nothing runs.
TEST(Dhrybench_Report, NoRunForZeroOrNegativeCountsShowsTheSetUpValues) {
    for (const char* Program : {Tick_Build, Systime_Build}) {
        for (long long Count : {0LL, -5LL, -2147483648LL}) {
            RunResult Run = Run_Program(Program, std::to_string(Count) + "\n");
            const std::vector<std::string> Addresses = Take_Addresses(Run.out);
            EXPECT_EQ(Run.out, Header() + Report_Without_Runs(Count) + Too_Short)
                << Program << ", count " << Count;
            EXPECT_EQ(Run.err, "");
            EXPECT_EQ(Run.exit_status, 0);
            ASSERT_EQ(Addresses.size(), 2u);
            EXPECT_TRUE(Is_Printed_Address(Addresses[0])) << Addresses[0];
            EXPECT_EQ(Addresses[1], "0") << "the second record has no link before the first run";
        }
    }
}

// Real addresses and a real clock, with no scripted settings. The test relies on a single run
// taking far less than the two seconds that results require.
TEST(Dhrybench_Report, TheShippedProgramOnTheRealClockReportsTooShortForOneRun) {
    RunResult Run = Run_Program(DHRYBENCH_PROGRAM, "1\n");
    Take_Addresses(Run.out);
    EXPECT_EQ(Run.out, Header() + Report_After_Runs(1) + Too_Short);
    EXPECT_EQ(Run.err, "");
    EXPECT_EQ(Run.exit_status, 0);
}

// The program used here is built with the opposite flag, so the header is expected with the flag
// inverted and the rest of the output unchanged.
TEST(Dhrybench_Report, TheOtherRegisterSettingChangesOnlyItsHeaderLine) {
    RunResult Run = Run_Program(DHRYBENCH_OTHER_REGISTER_FAKECLOCK, "1\n");
    Take_Addresses(Run.out);
    EXPECT_EQ(Run.out, Header(!DHRYBENCH_REGISTER_FLAG) + Report_After_Runs(1) + Too_Short);
    EXPECT_EQ(Run.exit_status, 0);
}

// One timed run. Clocks holds NAME=value environment settings, and Expected_Results is the text
// after the final values, either Too_Short or a call of Results.
struct Results_Case {
    const char* Program;
    long long Count;
    std::vector<std::string> Clocks;
    std::string Expected_Results;
};

// Count must be at least 1, since the expected text is the report after runs. The addresses are
// masked here and checked in the Dhrybench_Report tests instead.
void Expect_Results(const Results_Case& C) {
    RunResult Run = Run_Program(C.Program, std::to_string(C.Count) + "\n", C.Clocks);
    Take_Addresses(Run.out);
    // Joined for the failure message, so that a failing row of a table can be told from the
    // others.
    std::string Clocks;
    for (const std::string& Setting : C.Clocks) Clocks += Setting + " ";
    EXPECT_EQ(Run.out, Header() + Report_After_Runs(C.Count) + C.Expected_Results)
        << C.Program << ", " << C.Count << " runs, " << Clocks;
    EXPECT_EQ(Run.err, "");
    EXPECT_EQ(Run.exit_status, 0);
}

TEST(Dhrybench_Results, ElapsedTimeDecidesBetweenTooShortAndResults) {
    // The limit is tried from both sides, 1999 and 2000 ms. One run in 2000 ms is 2000000.0
    // microseconds, or 0.5 runs per second. The pairs 7000,9000 and 100,2099 start away from zero
    // to show that the difference counts, not the second reading.
    const Results_Case Cases[] = {
        {Tick_Build, 1, {"FAKE_CLOCK_TICK_MS=0,1999"}, Too_Short},
        {Tick_Build, 1, {"FAKE_CLOCK_TICK_MS=0,2000"}, Results("2000000.0", "   0.5")},
        {Tick_Build, 1000000, {"FAKE_CLOCK_TICK_MS=0,2000"}, Results("   2.0", "500000.0")},
        {Tick_Build, 1000000, {"FAKE_CLOCK_TICK_MS=7000,9000"}, Results("   2.0", "500000.0")},
        // The counter passes 2^31 between the readings, or wraps from 2^32 - 1000 to 1000.
        {Tick_Build, 1000000, {"FAKE_CLOCK_TICK_MS=2147483000,2147485000"},
         Results("   2.0", "500000.0")},
        {Tick_Build, 1000000, {"FAKE_CLOCK_TICK_MS=4294966296,1000"},
         Results("   2.0", "500000.0")},
        {Tick_Build, 1000, {"FAKE_CLOCK_TICK_MS=100,2099"}, Too_Short},
        {Systime_Build, 1000000, {"FAKE_CLOCK_SYSTEM_MS=0,2000"}, Results("   2.0", "500000.0")},
        {Systime_Build, 1, {"FAKE_CLOCK_SYSTEM_MS=0,1999"}, Too_Short},
    };
    for (const Results_Case& C : Cases) Expect_Results(C);
}

// Both clocks are scripted with contrary spans, 4000 ms and 10 ms, so a build that read the wrong
// one would print the other outcome. With 1000 runs in 4000 ms the results are 4000.0 microseconds
// per run and 250.0 runs per second.
TEST(Dhrybench_Results, EachBuildReadsItsOwnClock) {
    const std::vector<std::string> Tick_Long = {"FAKE_CLOCK_TICK_MS=0,4000",
                                                "FAKE_CLOCK_SYSTEM_MS=0,10"};
    const std::vector<std::string> System_Long = {"FAKE_CLOCK_TICK_MS=0,10",
                                                  "FAKE_CLOCK_SYSTEM_MS=0,4000"};
    const Results_Case Cases[] = {
        {Tick_Build, 1000, Tick_Long, Results("4000.0", " 250.0")},
        {Tick_Build, 1000, System_Long, Too_Short},
        {Systime_Build, 1000, System_Long, Results("4000.0", " 250.0")},
        {Systime_Build, 1000, Tick_Long, Too_Short},
        // The system clock set back during the runs: a negative elapsed time is too short.
        {Systime_Build, 1000, {"FAKE_CLOCK_SYSTEM_MS=9000,1000"}, Too_Short},
    };
    for (const Results_Case& C : Cases) Expect_Results(C);
}

// 5000000 * 1000 is 5000000000, above 2^32. Wrapped to 32 bits it would be 705032704 and give
// about 3.5 microseconds; the full product gives 2500 * 1000000 / 5000000000 = 0.5.
TEST(Dhrybench_Results, ACountTimesAThousandBeyond32BitsStillDividesCorrectly) {
    Expect_Results({Tick_Build, 5000000, {"FAKE_CLOCK_TICK_MS=0,2500"},
                    Results("   0.5", "2000000.0")});
}

TEST(Dhrybench_Results, OnlyTheSystemTimeBuildRoundsTheRunsProductToSinglePrecision) {
    // 134219 × 1000 is not a single-precision value; rounded it becomes 134219008.
    Expect_Results({Tick_Build, 134219, {"FAKE_CLOCK_TICK_MS=0,1000000000"},
                    Results("7450510.0", "   0.1")});
    Expect_Results({Systime_Build, 134219, {"FAKE_CLOCK_SYSTEM_MS=0,1000000000"},
                    Results("7450509.5", "   0.1")});
}

// The count is read as "%d" reads it: the decimal digits after white space and a sign, up to
// the first character that is not one; whatever follows is left unread.
TEST(Dhrybench_Input, ReadsTheCountAsADecimalIntegerAfterWhiteSpace) {
    struct Case {
        const char* Input;
        long long Count;
    };
    // Between them the rows cover all six white space characters, both a sign and no sign, leading
    // zeros, and counts that end at a letter, a space or the end of input. "1e3" is 1, not 1000,
    // because reading stops at the e.
    const Case Cases[] = {
        {"  42\n", 42}, {"+7", 7},         {"12abc", 12}, {"\n\t\r\v\f 3 4\n", 3},
        {"0003\n", 3},  {"1e3\n", 1},     {"5x\n", 5},   {"5 6\n", 5},
        {"0x10\n", 0},  // the digit 0, then an x: no run
    };
    for (const Case& C : Cases) {
        RunResult Run = Run_Program(Tick_Build, C.Input);
        Take_Addresses(Run.out);
        // A count of 0 makes no run, so the "0x10" row needs the report with the set-up values.
        const std::string Report =
            C.Count > 0 ? Report_After_Runs(C.Count) : Report_Without_Runs(C.Count);
        EXPECT_EQ(Run.out, Header() + Report + Too_Short) << "input \"" << C.Input << "\"";
        EXPECT_EQ(Run.err, "");
        EXPECT_EQ(Run.exit_status, 0);
    }
}

TEST(Dhrybench_Input, ACountThatIsNotAThirtyTwoBitIntegerEndsTheProgramUntimed) {
    const std::string Not_Decimal = "the number of runs must be a decimal integer\n";
    const std::string Out_Of_Range =
        "the number of runs must lie between -2147483648 and 2147483647\n";
    const std::string Missing = "no number of runs on standard input\n";
    struct Case {
        std::string Input;
        std::string Message;
    };
    // The first two rows reach the end of input before any other character. The next five have no
    // digit where one is due, directly after the optional sign. The rest are out of range,
    // beginning with the nearest value on either side; 2^64 + 5 would pass as 5 if the magnitude
    // wrapped at 64 bits.
    const Case Cases[] = {
        {"", Missing},
        {" \n\t\n", Missing},
        {"abc\n", Not_Decimal},
        {"+\n", Not_Decimal},
        {"-", Not_Decimal},
        {"- 5\n", Not_Decimal},
        {"x12\n", Not_Decimal},
        {"2147483648\n", Out_Of_Range},
        {"-2147483649\n", Out_Of_Range},
        {"99999999999999999999999\n", Out_Of_Range},
        {"18446744073709551621\n", Out_Of_Range},  // 2^64 + 5
    };
    struct Build {
        const char* Path;
        std::string Name;  // each build's messages give its own name
    };
    // Both builds are tried because the name before each message is the one their main function
    // passes in.
    for (const Build& Program :
         {Build{Tick_Build, "dhrybench"}, Build{Systime_Build, "dhrybench_systime"}}) {
        for (const Case& C : Cases) {
            // A clock reading would show as results: nothing may be timed.
            const RunResult Run =
                Run_Program(Program.Path, C.Input,
                            {"FAKE_CLOCK_TICK_MS=0,5000", "FAKE_CLOCK_SYSTEM_MS=0,5000"});
            // Exactly the header: the program stops before the newline that follows an accepted
            // count, so none of the report appears.
            EXPECT_EQ(Run.out, Header()) << Program.Path << ", input \"" << C.Input << "\"";
            EXPECT_EQ(Run.err, Program.Name + ": " + C.Message)
                << Program.Path << ", input \"" << C.Input << "\"";
            EXPECT_EQ(Run.exit_status, 1);
        }
    }
}

TEST(Dhrybench_Memory, ARecordThatCannotBeAllocatedEndsTheProgramWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    // Skipped rather than passed, so that the test log shows the case was not exercised.
    GTEST_SKIP() << "AddressSanitizer reserves its shadow memory as data: under a data limit "
                    "the program cannot start at all";
#else
    // Raise a real data limit step by step. Below some limit the loader cannot map the
    // libraries; at the first limit that lets the program start, the heap has less room than
    // the allocator's smallest growth, so the records cannot be allocated.
    constexpr rlim_t Step = 16 * 1024;
    // Starts at 64 KiB and goes up by 16 KiB to 64 MiB. The steps must be small: a coarse one
    // could jump from a limit where the program cannot load to one where the allocation succeeds.
    for (rlim_t Bytes = 4 * Step; Bytes <= 64 * 1024 * 1024; Bytes += Step) {
        const RunResult Run =
            Run_Program(DHRYBENCH_PROGRAM, "1\n", {}, ResourceLimit{RLIMIT_DATA, Bytes});
        if (Run.exit_status == 127) continue;  // the loader's own failure
        // Empty, without even the header, because the records are allocated before anything is
        // printed.
        EXPECT_EQ(Run.out, "") << "data limit " << Bytes;
        EXPECT_EQ(Run.err, "dhrybench: out of memory: cannot allocate the benchmark records\n")
            << "data limit " << Bytes;
        EXPECT_EQ(Run.exit_status, 1) << "data limit " << Bytes;
        // The first limit that lets the program start settles the test. Higher ones are not tried,
        // as they may leave room for the records and the run would then succeed.
        return;
    }
    // Reached when every limit ended in status 127. Without this the loop would run out and the
    // test would pass with nothing checked.
    FAIL() << "the program did not start under any data limit";
#endif
}

}  // namespace
