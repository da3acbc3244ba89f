// The copy runner with shell scripts standing in for the programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "allowed_cpus.h"
#include "process/process.h"
#include "scratch_folder.h"
#include "test_data.h"

using namespace benchkit;
namespace fs = std::filesystem;

namespace {

// Fixture that gives each test a scratch folder and the processors it may use, and builds lists of
// shell script copies which a test then alters one by one before running them.
class CopyRunner : public ScratchFolder {
   protected:
    CopyRunner() : ScratchFolder("benchkit_copies") {}
    void SetUp() override { cpus = allowed_cpus(); }
    // `count` copies of the script on the first usable processors (the same one again where
    // there are too few), each in a folder of its own.
    std::vector<CopyCommand> copies(int count, const std::string& script) {
        std::vector<CopyCommand> list;
        for (int k = 0; k < count; ++k) {
            CopyCommand c;
            // Wraps around: with two processors, copies 0, 1 and 2 get the first, the second and
            // the first again. `cpus` must not be empty.
            c.cpu = cpus[static_cast<std::size_t>(k) % cpus.size()];
            c.command.executable = "/bin/sh";
            c.command.arguments = {"-c", script};
            c.command.working_directory = dir / ("copy-" + std::to_string(k + 1));
            // The folder has to exist before the run, since the copy starts in it and its output
            // file is created there.
            fs::create_directories(c.command.working_directory);
            c.command.stdout_file = c.command.working_directory / "out";
            list.push_back(std::move(c));
        }
        return list;
    }
    std::vector<int> cpus;
};

}  // namespace

TEST_F(CopyRunner, EveryCopyIsForkedBeforeAnyIsReleased) {
    // At its start each copy counts the runner's children: all of them exist already when the
    // copies are released together. The pause keeps every copy alive until all have counted.
    const int n = 12;
    // $PPID is the test process, and its `children` file lists process ids separated by blanks, so
    // wc -w counts them. Were copies released as they were forked, an early one could count fewer
    // than 12.
    const auto results = run_copies(copies(n, "wc -w < /proc/$PPID/task/$PPID/children; sleep 1"));
    ASSERT_EQ(results.size(), static_cast<std::size_t>(n));
    for (const auto& r : results) {
        ASSERT_TRUE(r.process.exited_zero()) << describe_ending(r.process) << r.process.err;
        // At least n, since any other child of the test process would be counted as well.
        EXPECT_GE(std::stoi(r.process.out), n) << r.process.out;
        EXPECT_GE(r.started_seconds, 0);
        EXPECT_GT(r.ended_seconds, r.started_seconds);
        EXPECT_FALSE(r.running);
    }
}

TEST_F(CopyRunner, EachCopyRunsPinnedInItsOwnFolderWithItsOwnInput) {
    // No more copies than processors, so that no two share one and each expected number differs.
    const int n = std::min<int>(3, static_cast<int>(cpus.size()));
    // The order of the commands fixes the expected output: processor list, folder, input. cat ends
    // only at end of file, so the copy's input must also be closed.
    auto list = copies(n, "grep Cpus_allowed_list /proc/self/status; pwd; cat; echo x > Whets.txt");
    for (int k = 0; k < n; ++k)
        list[k].command.stdin_text = "input " + std::to_string(k + 1) + "\n";
    const auto results = run_copies(list);
    for (int k = 0; k < n; ++k) {
        const auto& r = results[k];
        ASSERT_TRUE(r.process.exited_zero()) << describe_ending(r.process);
        // pwd prints the folder with symbolic links resolved, so the expected path is resolved
        // too.
        const std::string folder = fs::canonical(list[k].command.working_directory).string();
        EXPECT_EQ(r.process.out, "Cpus_allowed_list:\t" + std::to_string(list[k].cpu) + "\n" +
                                     folder + "\ninput " + std::to_string(k + 1) + "\n");
        EXPECT_EQ(read_test_file(list[k].command.stdout_file), r.process.out);
        EXPECT_TRUE(fs::exists(list[k].command.working_directory / "Whets.txt"));
        EXPECT_EQ(r.cpu, list[k].cpu);
    }
}

TEST_F(CopyRunner, OneFailingCopyIsToldApartAndTheOthersRunOn) {
    // The short sleep keeps the first copy running after the second has failed, which gives the
    // watcher separate endings to see.
    auto list = copies(3, "sleep 0.2; echo done");
    list[1].command.arguments = {"-c", "echo broken >&2; exit 3"};
    list[2].cpu = 100000;  // no such processor: cannot be pinned
    std::vector<int> seen_running;
    const auto results = run_copies(list, [&](double, const std::vector<CopyResult>& now) {
        int running = 0;
        for (const auto& r : now) running += r.running;
        seen_running.push_back(running);
    });
    EXPECT_TRUE(results[0].process.exited_zero());
    EXPECT_EQ(results[0].process.out, "done\n");
    EXPECT_EQ(results[1].process.exit_status, 3);
    EXPECT_EQ(results[1].process.err, "broken\n");
    EXPECT_FALSE(results[2].process.started);
    EXPECT_NE(results[2].process.start_error.find("cannot be pinned to its processor"),
              std::string::npos)
        << results[2].process.start_error;
    // The watcher saw copies end one by one, down to none running.
    ASSERT_FALSE(seen_running.empty());
    EXPECT_EQ(seen_running.back(), 0);
    // Sorted when read backwards means the count never rises: 2, 1, 1, 0 passes, while 1, 2, 0
    // fails.
    EXPECT_TRUE(std::is_sorted(seen_running.rbegin(), seen_running.rend()));

    ProcessCommand missing;
    missing.executable = dir / "no_such_program";
    // This copy has a usable processor, so here it is starting the program that fails, not the
    // pinning.
    const auto absent = run_copies({{missing, cpus[0]}});
    EXPECT_FALSE(absent[0].process.started);
    EXPECT_NE(absent[0].process.start_error.find("No such file"), std::string::npos);
}

TEST_F(CopyRunner, AHangingCopyIsStoppedAtItsLimitWhileTheOthersFinish) {
    auto list = copies(3, "echo fine");
    // The text is written before exec replaces the shell with sleep, so it must survive the kill.
    list[0].command.arguments = {"-c", "echo started; exec sleep 60"};
    // All three copies get the same limit; only the first lasts long enough to reach it.
    for (auto& c : list) c.command.timeout_seconds = 0.5;
    const auto results = run_copies(list);
    EXPECT_TRUE(results[0].process.timed_out);
    EXPECT_EQ(results[0].process.signal, SIGKILL);
    EXPECT_EQ(results[0].process.out, "started\n");
    // Well below the 60 seconds of the sleep, so the copy cannot have ended by itself, yet
    // generous enough for a busy machine.
    EXPECT_LT(results[0].ended_seconds, 30);
    for (int k : {1, 2}) {
        EXPECT_TRUE(results[k].process.exited_zero());
        EXPECT_FALSE(results[k].process.timed_out);
        EXPECT_LT(results[k].ended_seconds, results[0].ended_seconds);
    }
}

TEST_F(CopyRunner, NoSignalTheRunnerIgnoresOrBlocksReachesACopy) {
    // Ignored signals and the blocked mask both pass through fork and exec, so they are set before
    // the copy is forked. Without a reset in the child, grep would show a bit set in each mask: on
    // x86 Linux SIGUSR1 is 10, which gives 200 in SigIgn, and SIGUSR2 is 12, which gives 800 in
    // SigBlk.
    auto previous = std::signal(SIGUSR1, SIG_IGN);
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigprocmask(SIG_BLOCK, &blocked, &old);
    const auto results = run_copies(copies(1, "grep -E '^Sig(Ign|Blk)' /proc/self/status"));
    // Put back before the check, so that later tests in this process start with the usual signal
    // state whatever the result.
    sigprocmask(SIG_SETMASK, &old, nullptr);
    std::signal(SIGUSR1, previous);
    // grep itself ignores and blocks nothing; SIGPIPE, ignored by the runner, is default too.
    EXPECT_EQ(results[0].process.out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}
