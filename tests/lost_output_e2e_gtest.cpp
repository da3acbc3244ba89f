// Every program of the kit with its standard output lost, to a full device, closed at start or
// cut at a file-size limit: the run must end with a status of its own and say why on standard
// error, never look like a success. The test builds of whetbench and sortbench run on scripted
// clocks, the others as they are given to users.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

constexpr int exit_output_lost = 4;

struct Program {
    const char* name;  // the name its messages give
    const char* path;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string input;
    // A file-size limit (ulimit -f) that standard output crosses near its end and that no other
    // file the program writes reaches: its record, its standard error with the reason.
    rlim_t output_limit;
};

// One calibration attempt of 10 s, then the measured run: whetbench's test build ends at once.
const char* const whetbench_clock =
    "FAKE_CLOCK_PROCESS_TICKS=0,30000,30000,31000,31000,32000,32000,33000,33000,34000,34000,"
    "35000,35000,36000,36000,37000,40000,60000,60000,64000,64000,65000,65000,67000,67000,70000,"
    "70000,75000,75000,77500,77500,78000";

// whetbench asks its questions (and gets no answers), so that its report is longer than its
// record: a file-size limit can then cut standard output alone.
const Program programs[] = {
    {"whetbench", WHETBENCH_FAKE_CLOCK, {}, {whetbench_clock}, "", 1800},  // 2 KB, record 1.5 KB
    {"dhrybench", DHRYBENCH_PROGRAM, {}, {}, "1\n", 1024},                 // 1.7 KB
    {"dhrybench_systime", DHRYBENCH_SYSTIME_PROGRAM, {}, {}, "1\n", 1024},
    {"sortbench", SORTBENCH_SMALL, {"-v"}, {}, "", 4096},       // 5.3 KB, standard error 0.6 KB
    {"resizebench", RESIZEBENCH_PROGRAM, {"-c1"}, {}, "", 72},  // 82 bytes, the reason 67
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

// A program the build makes that the table above leaves out would go untested.
TEST(LostOutput, EveryProgramOfTheBuildIsInTheTable) {
    std::stringstream listed(KIT_PROGRAMS);
    for (std::string name; std::getline(listed, name, ',');) {
        bool found = false;
        for (const auto& p : programs) found = found || name == p.name;
        EXPECT_TRUE(found) << name << " is not among the programs whose output is lost here";
    }
}

struct Loss {
    const char* what;
    std::string out_file;
    std::vector<int> closed;
    const char* reason;  // on standard error; null when standard error is closed too
    // Standard output goes to a file under the program's output_limit.
    bool at_file_size_limit = false;
};

const Loss losses[] = {
    {"FullDevice", "/dev/full", {}, "No space left on device"},
    {"Closed", "", {1}, "Bad file descriptor"},
    {"BothClosed", "", {1, 2}, nullptr},
    {"FileSizeLimit", "", {}, "File too large", true},
};

void PrintTo(const Loss& loss, std::ostream* out) { *out << loss.what; }

class LostOutput : public testing::TestWithParam<std::tuple<Program, Loss>> {
   protected:
    void SetUp() override { folder = make_temp_folder(); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Each run in a folder of its own, which keeps whetbench's results file apart.
    RunResult run(const Program& program, const Loss* loss, const std::string& in_folder) {
        std::filesystem::create_directory(in_folder);
        RunOptions options{program.args, program.environment, program.input, in_folder};
        if (loss != nullptr) {
            options.out_file = loss->out_file;
            options.closed = loss->closed;
        }
        if (loss != nullptr && loss->at_file_size_limit) {
            options.out_file = in_folder + "/standard_output";
            std::ofstream{options.out_file};
            options.limit = ResourceLimit{RLIMIT_FSIZE, program.output_limit};
        }
        return run_program(program.path, options);
    }

    std::string folder;
};

TEST_P(LostOutput, EndsWithItsOwnStatusAndSaysWhy) {
    const auto& [program, loss] = GetParam();
    const RunResult whole = run(program, nullptr, folder + "/whole");
    ASSERT_EQ(whole.exit_status, 0) << whole.err;
    ASSERT_NE(whole.out, "");

    const RunResult lost = run(program, &loss, folder + "/lost");
    EXPECT_EQ(lost.exit_status, exit_output_lost);
    if (loss.reason != nullptr) {
        EXPECT_EQ(lost.err, whole.err + program.name +
                                ": standard output could not be written: " + loss.reason + "\n");
    }
    // Only standard output is lost: whetbench's record is the same whole record.
    EXPECT_EQ(read_file(folder + "/lost/Whets.txt"), read_file(folder + "/whole/Whets.txt"));
    if (loss.at_file_size_limit) {
        EXPECT_EQ(read_file(folder + "/lost/standard_output").size(), program.output_limit);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, LostOutput,
                         testing::Combine(testing::ValuesIn(programs), testing::ValuesIn(losses)),
                         [](const testing::TestParamInfo<std::tuple<Program, Loss>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).what;
                         });

}  // namespace
