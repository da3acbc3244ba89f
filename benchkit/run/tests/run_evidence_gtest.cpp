// A program's run judged from how it ended and what it wrote: an unsound ending, a program
// without a description, an output copy that could not be written.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "process/process.h"
#include "programs/programs.h"
#include "run/run_evidence.h"
#include "test_data.h"

using namespace benchkit;

TEST(Validation, EveryUnsoundEndingOfAProgramFails) {
    ProcessResult ok;
    ok.started = true;
    ok.exit_status = 0;
    EXPECT_TRUE(validate_exit("sortbench", 1, ok).empty());

    ProcessResult status = ok;
    status.exit_status = 1;
    ProcessResult signal = ok;
    signal.exit_status = -1;
    signal.signal = 11;
    ProcessResult not_started;
    not_started.start_error = "/x/sortbench: No such file or directory";
    for (const auto& [r, reason] : std::vector<std::pair<ProcessResult, std::string>>{
             {status, "ended with status 1"},
             {signal, "killed by signal 11"},
             {not_started, "could not be started: /x/sortbench: No such file"}}) {
        const auto f = validate_exit("sortbench", 2, r);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].check, "exit_status");
        EXPECT_EQ(f[0].repetition, 2);
        EXPECT_NE(f[0].reason.find(reason), std::string::npos) << f[0].reason;
    }
}

// A program the registry does not describe is never read with another program's parser: its run
// fails with a reason that names it, and nothing of its output is taken as figures.
TEST(Validation, AProgramWithoutADescriptionFailsAndIsNamed) {
    EXPECT_EQ(program_description("fifthbench"), nullptr);
    ProcessResult ran;
    ran.started = true;
    ran.exit_status = 0;
    ran.out = real_output("resizebench.stdout");
    const RunEvidence e = examine_run("fifthbench", 1, ran, 10, "fifthbench.stdout");
    ASSERT_EQ(e.failures.size(), 1u);
    EXPECT_EQ(e.failures[0].program, "fifthbench");
    EXPECT_EQ(e.failures[0].check, "format");
    EXPECT_NE(e.failures[0].reason.find("no description of a program named \"fifthbench\""),
              std::string::npos)
        << e.failures[0].reason;
    EXPECT_TRUE(e.measures.empty());
    EXPECT_TRUE(e.parsed.is_null());
    // The same output under the name of the program it comes from is read as that program's.
    EXPECT_TRUE(examine_run("resizebench", 1, ran, 10, "resizebench.stdout").failures.empty());
}

// A program's output copy that could not be written (a full disk) fails the run with the reason,
// whatever the output itself shows.
TEST(Validation, AnOutputCopyThatCouldNotBeWrittenFailsTheRun) {
    ProcessResult ran;
    ran.started = true;
    ran.exit_status = 0;
    ran.out = real_output("resizebench.stdout");
    ran.file_error = "cannot write resizebench.stdout: No space left on device";
    const RunEvidence e = examine_run("resizebench", 1, ran, 10, "resizebench.stdout");
    ASSERT_EQ(e.failures.size(), 1u);
    EXPECT_EQ(e.failures[0].check, "output_file");
    EXPECT_EQ(e.failures[0].reason, ran.file_error);
    EXPECT_FALSE(e.measures.empty());  // the figures are still read
}
