// The process runner with small shell scripts as children.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/process.h"
#include "test_data.h"

using namespace benchkit;
namespace fs = std::filesystem;

namespace {

// The script runs through /bin/sh -c, so a test states its child's behaviour in one line. Fields
// left alone here keep their defaults, and a test sets what it needs afterwards.
ProcessCommand shell(const std::string& script) {
    ProcessCommand command;
    command.executable = "/bin/sh";
    command.arguments = {"-c", script};
    return command;
}

class ProcessTest : public testing::Test {
   protected:
    void SetUp() override { dir = fresh_test_folder("benchkit_process"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

TEST_F(ProcessTest, KeepsTheExactBytesOfBothStreamsInMemoryAndInFiles) {
    // The shell's printf turns these escapes into a NUL, a carriage return and a missing final
    // newline, the bytes that text handling tends to lose.
    ProcessCommand command = shell("printf 'out\\0put\\r\\nno newline'; printf 'err' >&2; exit 0");
    command.stdout_file = dir / "p.stdout";
    command.stderr_file = dir / "p.stderr";
    const ProcessResult r = run_process(command);
    ASSERT_TRUE(r.exited_zero()) << describe_ending(r);
    // The length is given because a plain C string would end at the NUL: 3 + 1 + 3 + 2 + 10 = 19
    // bytes.
    const std::string expected("out\0put\r\nno newline", 19);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "err");
    EXPECT_EQ(read_test_file(command.stdout_file), expected);
    EXPECT_EQ(read_test_file(command.stderr_file), "err");
}

TEST_F(ProcessTest, FeedsStandardInputAndRunsInTheGivenFolder) {
    // read takes the first line alone; the closing cat drains "more", so the child does not exit
    // with input still unread.
    ProcessCommand command = shell("read n; echo \"got $n in $(pwd)\"; cat >/dev/null");
    command.stdin_text = "42\nmore\n";
    command.working_directory = dir;
    const ProcessResult r = run_process(command);
    // The temporary folder may be reached through a symbolic link, so the expected path is
    // resolved first.
    EXPECT_EQ(r.out, "got 42 in " + fs::canonical(dir).string() + "\n");
}

TEST_F(ProcessTest, WithoutInputTheChildReadsEndOfFile) {
    // cat returns at end of file, so an input left open would hang here.
    const ProcessResult r = run_process(shell("cat; echo end"));
    EXPECT_EQ(r.out, "end\n");
}

TEST_F(ProcessTest, TellsHowAProgramEnded) {
    const ProcessResult status = run_process(shell("exit 3"));
    EXPECT_EQ(status.exit_status, 3);
    EXPECT_EQ(describe_ending(status), "ended with status 3");

    // $$ is the shell's own process id, so the signal ends the direct child.
    const ProcessResult killed = run_process(shell("kill -SEGV $$"));
    EXPECT_EQ(killed.signal, SIGSEGV);
    EXPECT_FALSE(killed.exited_zero());
    EXPECT_NE(describe_ending(killed).find("killed by signal 11"), std::string::npos);

    ProcessCommand missing;
    missing.executable = dir / "no_such_program";
    const ProcessResult absent = run_process(missing);
    EXPECT_FALSE(absent.started);
    EXPECT_NE(absent.start_error.find("No such file"), std::string::npos) << absent.start_error;

    ProcessCommand bad_folder = shell("true");
    bad_folder.working_directory = dir / "no_such_folder";
    EXPECT_FALSE(run_process(bad_folder).started);
}

TEST_F(ProcessTest, StopsAProgramThatRunsPastItsLimit) {
    // exec puts sleep in the shell's place; as a separate process it could outlive the shell and
    // hold the output pipe open.
    ProcessCommand command = shell("echo started; exec sleep 30");
    command.timeout_seconds = 0.3;
    const ProcessResult r = run_process(command);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.out, "started\n");
    EXPECT_LT(r.wall_seconds, 10);
}

TEST_F(ProcessTest, TheWatcherSeesOutputAsItComesAndWakesOnASilentProgram) {
    std::vector<std::pair<double, std::string>> seen;
    const ProcessResult r =
        run_process(shell("echo one; sleep 1.2; echo two"), [&](double t, const std::string& out) {
            seen.push_back({t, out});
        });
    ASSERT_TRUE(r.exited_zero());
    ASSERT_GE(seen.size(), 3u);  // "one", at least one quiet wake-up, "two"
    EXPECT_EQ(seen.front().second, "one\n");
    EXPECT_EQ(seen.back().second, "one\ntwo\n");
    bool quiet_wake = false;
    // The child is silent until about 1.2 s, so a call at 0.9 s or later that still shows just
    // "one" was not caused by new output.
    for (const auto& [t, out] : seen) quiet_wake |= out == "one\n" && t >= 0.9;
    EXPECT_TRUE(quiet_wake);
}
