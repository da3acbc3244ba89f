// The process runner with small shell scripts as children.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "allowed_cpus.h"
#include "process/engine.h"
#include "process/process.h"
#include "scratch_folder.h"
#include "test_data.h"

using namespace benchkit;
namespace fs = std::filesystem;

namespace {

// The lines of a child's output, without their line breaks.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The whole script travels as one argument after -c, so the tests need no quoting beyond what the
// script itself uses. Fields not set here keep their defaults, and each test changes just the ones
// it is about.
ProcessCommand shell(const std::string& script) {
    ProcessCommand command;
    command.executable = "/bin/sh";
    command.arguments = {"-c", script};
    return command;
}

class ProcessTest : public ScratchFolder {
   protected:
    ProcessTest() : ScratchFolder("benchkit_process") {}
};

}  // namespace

TEST_F(ProcessTest, KeepsTheExactBytesOfBothStreamsInMemoryAndInFiles) {
    // The doubled backslashes leave the escapes for the shell's printf to expand, so the zero byte
    // is made in the child and not in the script's text.
    ProcessCommand command = shell("printf 'out\\0put\\r\\nno newline'; printf 'err' >&2; exit 0");
    command.stdout_file = dir / "p.stdout";
    command.stderr_file = dir / "p.stderr";
    const ProcessResult r = run_process(command);
    ASSERT_TRUE(r.exited_zero()) << describe_ending(r);
    // The length is given because a plain C string would end at the zero byte: 3 + 1 + 3 + 2 bytes
    // up to the line break, then 10 for "no newline", make 19.
    const std::string expected("out\0put\r\nno newline", 19);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "err");
    EXPECT_EQ(read_test_file(command.stdout_file), expected);
    EXPECT_EQ(read_test_file(command.stderr_file), "err");
}

// A Windows program: its launcher is started with the program and its arguments, and its text
// mode line ends are read as LF while the files keep them.
TEST_F(ProcessTest, ALauncherStartsTheProgramAndTextModeLineEndsReadAsLf) {
    ProcessCommand command;
    command.launcher = "/bin/sh";
    command.executable = "-c";
    command.arguments = {"printf 'one\\r\\ntwo\\r\\n%s\\rkept\\n' \"$0\"; printf 'e\\r\\n' >&2", "arg"};
    command.text_mode = true;
    command.stdout_file = dir / "p.stdout";
    const ProcessResult r = run_process(command);
    ASSERT_TRUE(r.exited_zero()) << describe_ending(r);
    EXPECT_EQ(r.out, "one\ntwo\narg\rkept\n");  // a CR on its own is no line end
    EXPECT_EQ(r.err, "e\n");
    EXPECT_EQ(read_test_file(command.stdout_file), "one\r\ntwo\r\narg\rkept\n");
}

TEST_F(ProcessTest, FeedsStandardInputAndRunsInTheGivenFolder) {
    // The shell's read takes the first line and cat drains the rest, so all of the input is
    // consumed before the child ends.
    ProcessCommand command = shell("read n; echo \"got $n in $(pwd)\"; cat >/dev/null");
    command.stdin_text = "42\nmore\n";
    command.working_directory = dir;
    const ProcessResult r = run_process(command);
    // The folder is resolved first because pwd may report a path with its symbolic links followed.
    EXPECT_EQ(r.out, "got 42 in " + fs::canonical(dir).string() + "\n");
}

TEST_F(ProcessTest, WithoutInputTheChildReadsEndOfFile) {
    // The cat returns only at end of file. If the child's input stayed open without data, "end"
    // would not be printed and the test would hang.
    const ProcessResult r = run_process(shell("cat; echo end"));
    EXPECT_EQ(r.out, "end\n");
}

TEST_F(ProcessTest, TellsHowAProgramEnded) {
    const ProcessResult status = run_process(shell("exit 3"));
    EXPECT_EQ(status.exit_status, 3);
    EXPECT_EQ(describe_ending(status), "ended with status 3");

    // Here $$ is the shell's own process id, so the shell dies by the signal instead of reporting
    // a child's death as an exit status.
    const ProcessResult killed = run_process(shell("kill -SEGV $$"));
    EXPECT_EQ(killed.signal, SIGSEGV);
    EXPECT_FALSE(killed.exited_zero());
    EXPECT_NE(describe_ending(killed).find("killed by signal 11"), std::string::npos);

    // A program that cannot be executed has to show up as not started, with the system's reason,
    // and not as a program that ran and failed.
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
    // With exec, sleep replaces the shell, so the process that is waited for is the one that
    // hangs. The line echoed before the limit must survive the kill.
    ProcessCommand command = shell("echo started; exec sleep 30");
    command.timeout_seconds = 0.3;
    const ProcessResult r = run_process(command);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.out, "started\n");
    EXPECT_LT(r.wall_seconds, 10);
}

TEST_F(ProcessTest, TheWatcherSeesOutputAsItComesAndWakesOnASilentProgram) {
    // The watcher is handed all output so far and not just the new part, which is why the last
    // entry holds both lines.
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
    // The call for "one" itself comes near time 0. An entry at 0.9 s or later that still holds
    // just "one" must come from a wake-up during the 1.2 s of silence.
    for (const auto& [t, out] : seen) quiet_wake |= out == "one\n" && t >= 0.9;
    EXPECT_TRUE(quiet_wake);
}

namespace {

// Reading stops at the first word that is not a number, so stray text gives a wrong count, which
// the caller checks.
std::vector<pid_t> pids_in(const std::string& text) {
    std::vector<pid_t> pids;
    std::istringstream in(text);
    for (long long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

}  // namespace

// A program and everything it started are one process group, which a time limit or the
// program's own end stops as a whole.
TEST_F(ProcessTest, NothingOfAProgramOutlivesIt) {
    struct Case {
        const char* what;
        const char* script;
        double timeout;
    };
    // The script prints two process ids, the shell's and then that of its background child. In the
    // second case the child inherits the output pipe, so waiting for end of file alone would last
    // 300 s. A timeout of 0 stands for no limit.
    const Case cases[] = {
        {"hangs with a child past the limit", "sleep 300 & echo $$ $!; sleep 300", 0.5},
        {"ends and leaves a child that holds its output", "sleep 300 & echo $$ $!", 0},
        {"ends and leaves a quiet child", "sleep 300 >/dev/null 2>&1 & echo $$ $!", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessCommand command = shell(c.script);
        command.timeout_seconds = c.timeout;
        const ProcessResult r = run_process(command);
        EXPECT_EQ(r.timed_out, c.timeout > 0);
        EXPECT_LT(r.wall_seconds, 30);  // far below the child's 300 s
        const auto pids = pids_in(r.out);
        ASSERT_EQ(pids.size(), 2u) << r.out;
        for (pid_t pid : pids) EXPECT_TRUE(process_ended(pid)) << pid;
    }
}

TEST_F(ProcessTest, AProgramStartsInItsOwnGroupWithDefaultSignalsAndNoneBlocked) {
    // What the runner's own process ignores or blocks must not reach the program.
    struct sigaction ignore {};
    // An ignored signal and a blocked one are both inherited through fork and exec, so they are
    // set before the run to show that the runner resets them in the child.
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_int {};
    sigaction(SIGINT, &ignore, &old_int);
    sigset_t usr1, old_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &old_mask);
    // grep reads its own status: the shell's own mask changes while it forks.
    const ProcessResult r =
        run_process(shell("echo $$; cut -d' ' -f5 /proc/$$/stat; exec grep -E '^(SigBlk|SigIgn):' "
                          "/proc/self/status"));
    // The old state is put back before any assertion, since a failing ASSERT returns at once and
    // would leave later tests with the changed signals.
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGINT, &old_int, nullptr);
    ASSERT_TRUE(r.exited_zero()) << r.err;
    const auto lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    // The first line is the shell's process id and the second is field 5 of its stat entry, the
    // process group. Equal values mean that it leads its own group.
    EXPECT_EQ(lines[0], lines[1]);  // its process group is its own
    EXPECT_NE(lines[1], std::to_string(getpgrp()));
    EXPECT_EQ(lines[2], "SigBlk:\t0000000000000000");
    EXPECT_EQ(lines[3], "SigIgn:\t0000000000000000");  // SIGPIPE too, which the runner ignores
}

TEST_F(ProcessTest, OutputPastTheKeptBytesIsOnDiskAndCounted) {
    ProcessCommand command = shell("head -c 3000000 /dev/zero | tr '\\0' x; echo; echo tail >&2");
    command.stdout_file = dir / "p.stdout";
    command.kept_bytes = 1000;
    const ProcessResult r = run_process(command);
    ASSERT_TRUE(r.exited_zero());
    EXPECT_EQ(r.out, std::string(1000, 'x'));
    // 3000000 letters and the line break from echo are counted in full, though memory holds the
    // first 1000 bytes.
    EXPECT_EQ(r.out_bytes, 3000001u);
    EXPECT_TRUE(r.out_cut());
    EXPECT_FALSE(r.err_cut());
    EXPECT_EQ(r.err, "tail\n");
    EXPECT_EQ(fs::file_size(command.stdout_file), 3000001u);
    EXPECT_TRUE(r.file_error.empty()) << r.file_error;
}

TEST_F(ProcessTest, AFileThatCannotTakeTheOutputIsNamedWithTheReason) {
    ProcessCommand full = shell("echo lost; echo kept >&2");
    // Every write to this device fails for lack of space, which gives a write error without
    // filling a disk.
    full.stdout_file = "/dev/full";
    full.stderr_file = dir / "p.stderr";
    const ProcessResult r = run_process(full);
    EXPECT_TRUE(r.exited_zero());
    EXPECT_EQ(r.out, "lost\n");  // still read, so the program was never blocked
    EXPECT_EQ(r.file_error, "cannot write /dev/full: No space left on device");
    // The failure of one stream's file must not stop the other stream from being saved.
    EXPECT_EQ(read_test_file(full.stderr_file), "kept\n");

    // A file that cannot be created is found before the program runs, so it is a start error and
    // not a file error.
    ProcessCommand no_folder = shell("echo never");
    no_folder.stdout_file = dir / "no_such_folder" / "p.stdout";
    const ProcessResult absent = run_process(no_folder);
    EXPECT_FALSE(absent.started);
    EXPECT_EQ(absent.start_error,
              "cannot create " + no_folder.stdout_file.string() + ": No such file or directory");
}

// A runner that sees a program's start late (held up after the fork, as a busy machine holds it)
// still times the program from before its first instruction to after its exit: the wall time
// is never shorter than the time the program itself measured, alone or as a copy.
TEST_F(ProcessTest, TheWallTimeCoversTheProgramWhenTheRunnerSeesItsStartLate) {
    // The program's own clock: from its first command to its last, in nanoseconds.
    const std::string script = "t0=$(date +%s%N); sleep 1.5; echo $(( $(date +%s%N) - t0 ))";
    for (const bool copies : {false, true}) {
        SCOPED_TRACE(copies ? "copies" : "one program");
        engine::Settings settings;
        settings.pinned_and_released = copies;
        settings.after_start = [] { usleep(1000000); };
        CopyCommand command;
        command.command = shell(script);
        command.cpu = allowed_cpus().front();
        const auto results = engine::run_children({command, command}, settings, {});
        for (const CopyResult& r : results) {
            ASSERT_TRUE(r.process.exited_zero()) << describe_ending(r.process) << r.process.err;
            const double own_seconds = std::stod(r.process.out) / 1e9;
            EXPECT_GE(r.process.wall_seconds, own_seconds);
        }
    }
}
