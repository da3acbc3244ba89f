// The whole programs, run as a user runs them: run count on standard input, exact bytes of
// standard output and standard error, exit status. The test builds read scripted clocks.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Program_Result {
    int Status = -1;  // the exit status, or 128 + the signal that ended the program
    std::string Out;
    std::string Err;
};

struct Address_Limit {
    int Resource;
    rlim_t Bytes;
};

std::vector<std::string> Environment_With(const std::vector<std::string>& Settings) {
    std::vector<std::string> Environment;
    for (char** Entry = environ; *Entry != nullptr; ++Entry)
        if (std::strncmp(*Entry, "FAKE_CLOCK_", 11) != 0) Environment.emplace_back(*Entry);
    Environment.insert(Environment.end(), Settings.begin(), Settings.end());
    return Environment;
}

// Runs the program with the given standard input and environment settings (NAME=value), under
// an optional resource limit, and collects what it writes.
Program_Result Run_Program(const char* Path, const std::string& Input,
                           const std::vector<std::string>& Settings = {},
                           const Address_Limit* Limit = nullptr) {
    std::vector<std::string> Environment = Environment_With(Settings);
    std::vector<char*> Envp;
    for (std::string& Entry : Environment) Envp.push_back(Entry.data());
    Envp.push_back(nullptr);
    char* Argv[] = {const_cast<char*>(Path), nullptr};

    int In[2], Out[2], Err[2];
    if (pipe(In) != 0 || pipe(Out) != 0 || pipe(Err) != 0) return {};
    const pid_t Child = fork();
    if (Child == 0) {
        dup2(In[0], 0);
        dup2(Out[1], 1);
        dup2(Err[1], 2);
        for (int Fd : {In[0], In[1], Out[0], Out[1], Err[0], Err[1]}) close(Fd);
        if (Limit != nullptr) {
            const rlimit Value{Limit->Bytes, Limit->Bytes};
            setrlimit(Limit->Resource, &Value);
        }
        execve(Path, Argv, Envp.data());
        _exit(126);
    }
    close(In[0]);
    close(Out[1]);
    close(Err[1]);
    signal(SIGPIPE, SIG_IGN);  // a program that stops reading early must not end the test

    Program_Result Result;
    std::size_t Written = 0;
    int Writer = In[1];
    if (Input.empty()) {
        close(Writer);
        Writer = -1;
    }
    pollfd Fds[3] = {{Out[0], POLLIN, 0}, {Err[0], POLLIN, 0}, {Writer, POLLOUT, 0}};
    while (Fds[0].fd >= 0 || Fds[1].fd >= 0) {
        if (poll(Fds, 3, -1) < 0 && errno != EINTR) break;
        for (int I = 0; I < 2; ++I) {
            if (Fds[I].fd < 0 || Fds[I].revents == 0) continue;
            char Buffer[4096];
            const ssize_t Got = read(Fds[I].fd, Buffer, sizeof Buffer);
            if (Got <= 0) {
                close(Fds[I].fd);
                Fds[I].fd = -1;
            } else {
                (I == 0 ? Result.Out : Result.Err).append(Buffer, static_cast<std::size_t>(Got));
            }
        }
        if (Fds[2].fd >= 0 && Fds[2].revents != 0) {
            const ssize_t Put = write(Fds[2].fd, Input.data() + Written, Input.size() - Written);
            if (Put > 0) Written += static_cast<std::size_t>(Put);
            if (Put <= 0 || Written == Input.size()) {
                close(Fds[2].fd);
                Fds[2].fd = -1;
            }
        }
    }
    if (Fds[2].fd >= 0) close(Fds[2].fd);
    int Wait_Status = 0;
    waitpid(Child, &Wait_Status, 0);
    Result.Status = WIFEXITED(Wait_Status) ? WEXITSTATUS(Wait_Status)
                                           : 128 + WTERMSIG(Wait_Status);
    return Result;
}

const char* const Tick_Build = DHRYBENCH_FAKECLOCK;
const char* const Systime_Build = DHRYBENCH_SYSTIME_FAKECLOCK;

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

const std::string Too_Short =
    "Measured time too small to obtain meaningful results\n"
    "Please increase number of runs\n"
    "\n";

std::string Results(const std::string& Usec, const std::string& Per_Second) {
    return "Microseconds for one run through Dhrystone: " + Usec + " \n"
           "Dhrystones per Second:                      " + Per_Second + " \n"
           "\n";
}

// Replaces the numbers of the two Ptr_Comp lines by "<address>" and returns them.
std::vector<std::string> Take_Addresses(std::string& Out) {
    const std::string Label = "  Ptr_Comp:          ";
    std::vector<std::string> Addresses;
    for (std::size_t At = Out.find(Label); At != std::string::npos;
         At = Out.find(Label, At + 1)) {
        const std::size_t Start = At + Label.size();
        const std::size_t End = Out.find('\n', Start);
        Addresses.push_back(Out.substr(Start, End - Start));
        Out.replace(Start, End - Start, "<address>");
    }
    return Addresses;
}

// An address as the report prints it: the low 32 bits of a pointer, a signed decimal.
bool Is_Printed_Address(const std::string& Text) {
    char* End = nullptr;
    errno = 0;
    const long long Value = std::strtoll(Text.c_str(), &End, 10);
    return !Text.empty() && *End == '\0' && errno == 0 && Value != 0 && Value >= INT32_MIN &&
           Value <= INT32_MAX;
}

TEST(Dhrybench_Report, RunsLeaveEveryValueAtItsShouldBeValueInBothBuilds) {
    for (const char* Program : {Tick_Build, Systime_Build}) {
        for (long long Count : {1LL, 1000LL}) {
            Program_Result Run = Run_Program(Program, std::to_string(Count) + "\n");
            const std::vector<std::string> Addresses = Take_Addresses(Run.Out);
            EXPECT_EQ(Run.Out, Header() + Report_After_Runs(Count) + Too_Short)
                << Program << ", " << Count << " runs";
            EXPECT_EQ(Run.Err, "");
            EXPECT_EQ(Run.Status, 0);
            ASSERT_EQ(Addresses.size(), 2u);
            EXPECT_TRUE(Is_Printed_Address(Addresses[0])) << Addresses[0];
            EXPECT_EQ(Addresses[0], Addresses[1]);
        }
    }
}

TEST(Dhrybench_Report, NoRunForZeroOrNegativeCountsShowsTheSetUpValues) {
    for (const char* Program : {Tick_Build, Systime_Build}) {
        for (long long Count : {0LL, -5LL, -2147483648LL}) {
            Program_Result Run = Run_Program(Program, std::to_string(Count) + "\n");
            const std::vector<std::string> Addresses = Take_Addresses(Run.Out);
            EXPECT_EQ(Run.Out, Header() + Report_Without_Runs(Count) + Too_Short)
                << Program << ", count " << Count;
            EXPECT_EQ(Run.Err, "");
            EXPECT_EQ(Run.Status, 0);
            ASSERT_EQ(Addresses.size(), 2u);
            EXPECT_TRUE(Is_Printed_Address(Addresses[0])) << Addresses[0];
            EXPECT_EQ(Addresses[1], "0") << "the second record has no link before the first run";
        }
    }
}

TEST(Dhrybench_Report, TheShippedProgramOnTheRealClockReportsTooShortForOneRun) {
    Program_Result Run = Run_Program(DHRYBENCH_PROGRAM, "1\n");
    Take_Addresses(Run.Out);
    EXPECT_EQ(Run.Out, Header() + Report_After_Runs(1) + Too_Short);
    EXPECT_EQ(Run.Err, "");
    EXPECT_EQ(Run.Status, 0);
}

TEST(Dhrybench_Report, TheOtherRegisterSettingChangesOnlyItsHeaderLine) {
    Program_Result Run = Run_Program(DHRYBENCH_OTHER_REGISTER_FAKECLOCK, "1\n");
    Take_Addresses(Run.Out);
    EXPECT_EQ(Run.Out, Header(!DHRYBENCH_REGISTER_FLAG) + Report_After_Runs(1) + Too_Short);
    EXPECT_EQ(Run.Status, 0);
}

struct Results_Case {
    const char* Program;
    long long Count;
    std::vector<std::string> Clocks;
    std::string Expected_Results;
};

void Expect_Results(const Results_Case& C) {
    Program_Result Run = Run_Program(C.Program, std::to_string(C.Count) + "\n", C.Clocks);
    Take_Addresses(Run.Out);
    std::string Clocks;
    for (const std::string& Setting : C.Clocks) Clocks += Setting + " ";
    EXPECT_EQ(Run.Out, Header() + Report_After_Runs(C.Count) + C.Expected_Results)
        << C.Program << ", " << C.Count << " runs, " << Clocks;
    EXPECT_EQ(Run.Err, "");
    EXPECT_EQ(Run.Status, 0);
}

TEST(Dhrybench_Results, ElapsedTimeDecidesBetweenTooShortAndResults) {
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

TEST(Dhrybench_Input, ReadsTheCountAsADecimalIntegerAfterWhiteSpace) {
    struct Case {
        const char* Input;
        long long Count;
    };
    const Case Cases[] = {
        {"  42\n", 42}, {"+7", 7}, {"12abc", 12}, {"\n\t\r\v\f 3 4\n", 3}, {"0003\n", 3},
    };
    for (const Case& C : Cases) {
        Program_Result Run = Run_Program(Tick_Build, C.Input);
        Take_Addresses(Run.Out);
        EXPECT_EQ(Run.Out, Header() + Report_After_Runs(C.Count) + Too_Short)
            << "input \"" << C.Input << "\"";
        EXPECT_EQ(Run.Err, "");
        EXPECT_EQ(Run.Status, 0);
    }
}

TEST(Dhrybench_Input, ACountThatIsNotAThirtyTwoBitIntegerEndsTheProgramUntimed) {
    const std::string Not_Decimal = "dhrybench: the number of runs must be a decimal integer\n";
    const std::string Out_Of_Range =
        "dhrybench: the number of runs must lie between -2147483648 and 2147483647\n";
    const std::string Missing = "dhrybench: no number of runs on standard input\n";
    struct Case {
        std::string Input;
        std::string Message;
    };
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
    for (const char* Program : {Tick_Build, Systime_Build}) {
        for (const Case& C : Cases) {
            // A clock reading would show as results: nothing may be timed.
            const Program_Result Run =
                Run_Program(Program, C.Input, {"FAKE_CLOCK_TICK_MS=0,5000",
                                               "FAKE_CLOCK_SYSTEM_MS=0,5000"});
            EXPECT_EQ(Run.Out, Header()) << Program << ", input \"" << C.Input << "\"";
            EXPECT_EQ(Run.Err, C.Message) << Program << ", input \"" << C.Input << "\"";
            EXPECT_EQ(Run.Status, 1);
        }
    }
}

TEST(Dhrybench_Memory, ARecordThatCannotBeAllocatedEndsTheProgramWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves its shadow memory as data: under a data limit "
                    "the program cannot start at all";
#else
    // Raise a real data limit step by step. Below some limit the loader cannot map the
    // libraries; at the first limit that lets the program start, the heap has less room than
    // the allocator's smallest growth, so the records cannot be allocated.
    constexpr rlim_t Step = 16 * 1024;
    for (rlim_t Bytes = 4 * Step; Bytes <= 64 * 1024 * 1024; Bytes += Step) {
        const Address_Limit Limit{RLIMIT_DATA, Bytes};
        const Program_Result Run = Run_Program(DHRYBENCH_PROGRAM, "1\n", {}, &Limit);
        if (Run.Status == 127) continue;  // the loader's own failure
        EXPECT_EQ(Run.Out, "") << "data limit " << Bytes;
        EXPECT_EQ(Run.Err, "dhrybench: out of memory: cannot allocate the benchmark records\n")
            << "data limit " << Bytes;
        EXPECT_EQ(Run.Status, 1) << "data limit " << Bytes;
        return;
    }
    FAIL() << "the program did not start under any data limit";
#endif
}

}  // namespace
