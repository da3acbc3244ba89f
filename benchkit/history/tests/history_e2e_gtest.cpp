// benchkit history and compare's run names as a user runs them: two writers at once, a writer
// killed inside its transaction, the listing and a series as printed, compare by name.
#include <algorithm>
#include <csignal>

#include "history_fixture.h"
#include "process/process.h"

using namespace history_test;

namespace {

// Runs the benchkit executable as a child process in a fresh folder per test, then checks its exit
// status, its printed text and the number of runs in the store. Input comes from run folders
// written by the fixture header or from recorded test data. Options reach the child as arguments
// or through environment variables set in the test process, so a test that sets one unsets it once
// its children have run. SetUp clears both variables first, so a value from the calling shell or
// from a test that stopped at an ASSERT cannot redirect or kill a later command.
class HistoryCommand : public testing::Test {
   protected:
    void SetUp() override {
        unsetenv("BENCHKIT_HISTORY");
        unsetenv("BENCHKIT_TEST_KILL_STORING");
        dir = fresh_test_folder("history_e2e");
        store = dir / "history.sqlite";
    }
    void TearDown() override {
        // A failed test keeps its folder, with the store and the run folders, for a look at what
        // went wrong.
        if (!HasFailure()) fs::remove_all(dir);
    }
    ProcessResult benchkit(std::vector<std::string> args) {
        ProcessCommand command;
        command.executable = BENCHKIT_EXE;
        command.arguments = std::move(args);
        // Relative names in the arguments, such as history.sqlite, resolve here, and the messages
        // repeat them as given, so expected texts need no temporary path.
        command.working_directory = dir;
        return run_process(command);
    }
    fs::path dir, store;
};

// The batch name ends up in each run's folder name, so the two imports share starts but no run: 2
// times 15 makes the 30 expected.
TEST_F(HistoryCommand, TwoWritersAtOnceBothStoreEveryRun) {
    for (const char* batch : {"a", "b"}) {
        for (int i = 0; i < 15; ++i) {
            ResultsDocument d = series_run(i, 100, batch);
            write_run_folder(dir / batch, d);
        }
    }
    ProcessCommand both;
    both.executable = "/bin/sh";
    // The argument after the script becomes $0, so the executable's path needs no quoting of its
    // own. The first wait's status is saved in s before the second wait overwrites $?, and "0 0"
    // means both imports succeeded.
    both.arguments = {"-c",
                      "\"$0\" history import a --history history.sqlite & a=$!; "
                      "\"$0\" history import b --history history.sqlite & b=$!; "
                      "wait $a; s=$?; wait $b; echo $s $?",
                      BENCHKIT_EXE};
    both.working_directory = dir;
    const ProcessResult r = run_process(both);
    EXPECT_EQ(r.out, "0 0\n") << r.err;
    EXPECT_EQ(stored_runs(store), 30);
}

TEST_F(HistoryCommand, AWriterKilledInItsTransactionLeavesTheStoreAsItWas) {
    write_run_folder(dir / "runs", series_run(1, 100));
    ASSERT_EQ(benchkit({"history", "import", "runs", "--history", "history.sqlite"}).exit_status,
              0);
    const fs::path second = write_run_folder(dir / "later", series_run(2, 100));
    setenv("BENCHKIT_TEST_KILL_STORING", "1", 1);
    const ProcessResult killed =
        benchkit({"history", "import", "later", "--history", "history.sqlite"});
    unsetenv("BENCHKIT_TEST_KILL_STORING");
    // Death by SIGKILL leaves the process no chance to clean up, so the count below shows what the
    // database itself keeps of an unfinished transaction.
    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_EQ(stored_runs(store), 1);
    // The folder is the record: imported later, it is there.
    const ProcessResult again =
        benchkit({"history", "import", "later", "--history", "history.sqlite"});
    EXPECT_EQ(again.exit_status, 0) << again.err;
    // One added and none already stored: the killed attempt left no trace that would make the run
    // look known.
    EXPECT_EQ(again.err, "benchkit history: 1 runs added, 0 already stored, in history.sqlite\n");
    EXPECT_EQ(stored_runs(store), 2);
}

TEST_F(HistoryCommand, TheListAndASeriesAsPrinted) {
    for (int i = 0; i < 8; ++i) write_run_folder(dir / "results", series_run(i, i < 4 ? 100 : 90));
    // Names the store for the commands below, none of which passes --history.
    setenv("BENCHKIT_HISTORY", store.c_str(), 1);
    const ProcessResult import = benchkit({"history", "import", "results"});
    ASSERT_EQ(import.exit_status, 0) << import.err;
    const ProcessResult list = benchkit({"history", "--limit", "2"});
    EXPECT_EQ(list.exit_status, 0) << list.err;
    EXPECT_EQ(list.out, read_test_file(std::string(BENCHKIT_TEST_DATA) + "/history/list.md"));
    // The dates bound the runs by their start as written, to the precision given.
    const ProcessResult one_minute =
        benchkit({"history", "--since", "2026-12-22T10:05", "--until", "2026-12-22T10:06"});
    // Run 7 started at 10:06:00, so --until takes in the minute it names. If the row is missing,
    // npos + 1 wraps to 0 and the comparison fails on the start of the output instead of throwing.
    EXPECT_EQ(one_minute.out.substr(one_minute.out.find("\n|   7 |") + 1, 8), "|   7 | ");
    EXPECT_NE(one_minute.out.find("\n|   6 |"), std::string::npos);
    // The line count fixes the size of the listing, so a neighbouring run let in by either bound
    // would show.
    EXPECT_EQ(std::count(one_minute.out.begin(), one_minute.out.end(), '\n'), 4);
    const ProcessResult series = benchkit({"history", "dhrybench.dmips", "--machine", "vm"});
    unsetenv("BENCHKIT_HISTORY");
    EXPECT_EQ(series.exit_status, 0) << series.err;
    EXPECT_EQ(series.out, read_test_file(std::string(BENCHKIT_TEST_DATA) + "/history/series.md"));
}

TEST_F(HistoryCommand, CompareTakesRunsByNameAsItTakesTheirFolders) {
    const fs::path pair = std::string(BENCHKIT_TEST_DATA) + "/compare/repeat-pair";
    ASSERT_EQ(
        benchkit({"history", "import", pair.string(), "--history", "history.sqlite"}).exit_status,
        0);
    ASSERT_EQ(benchkit({"history", "tag", "previous", "before", "--history", "history.sqlite"})
                  .exit_status,
              0);
    const ProcessResult by_name = benchkit({"compare", "baseline:before", "latest", "--history",
                                            "history.sqlite", "--out", "by-name"});
    const ProcessResult by_folder =
        benchkit({"compare", (pair / "20261221-133335-release").string(),
                  (pair / "20261221-133556-clang").string(), "--out", "by-folder"});
    EXPECT_EQ(by_name.exit_status, by_folder.exit_status) << by_name.err;
    EXPECT_EQ(by_name.out, by_folder.out);
    // Rules out two commands that agree because both printed nothing.
    EXPECT_FALSE(by_name.out.empty());

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each refusal is held to exit status 2 and its whole error text. The last two use the store
    // filled above, which has neither that baseline nor a run 7.
    const Case refused[] = {
        {{"compare", "latest", "--history", "none.sqlite"},
         "benchkit compare: no history store at none.sqlite (each benchkit run adds to it; "
         "benchkit history import DIR... builds it from run folders)\n"},
        {{"compare", "baseline:nightly", "--history", "history.sqlite"},
         "benchkit compare: no baseline named \"nightly\" (benchkit history tag RUN NAME names "
         "one)\n"},
        {{"history", "tag", "7", "x", "--history", "history.sqlite"},
         "benchkit history: no run 7 in the history store\n"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args[1]);
        const ProcessResult r = benchkit(c.args);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
