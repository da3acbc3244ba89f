// benchkit history and compare's run names as a user runs them: two writers at once, a writer
// killed inside its transaction, the listing and a series as printed, compare by name, the
// time bounds, text from results files escaped, the figure ids, a damaged store.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <sstream>

#include "history_fixture.h"
#include "postgresql_server.h"
#include "process/process.h"
#include "run_benchkit.h"

using namespace history_test;

namespace {

class HistoryCommand : public BenchkitInFolder {
   protected:
    HistoryCommand() : BenchkitInFolder("history_e2e") {}
    void SetUp() override {
        unsetenv("BENCHKIT_HISTORY");
        unsetenv("BENCHKIT_TEST_KILL_STORING");
        store = dir / "history.sqlite";
    }
    fs::path store;
};

// The run ids of a listing, in its order.
std::vector<int> listed_ids(const std::string& out) {
    std::vector<int> ids;
    std::istringstream lines(out);
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n >= 2 && line.size() > 1 && line[0] == '|') ids.push_back(std::stoi(line.substr(1)));
    }
    return ids;
}

// A start `days` before now, on this machine's clock, as a run writes it.
std::string started_days_ago(int days) {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() -
                                                               std::chrono::hours(24 * days));
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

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

// Files that are no run are named each with its reason; the others are imported, and the status
// says that not everything was.
TEST_F(HistoryCommand, ImportingDamagedFilesNamesEachAndEndsWithOne) {
    write_run_folder(dir / "runs", series_run(1, 100));
    const std::pair<const char*, const char*> damaged[] = {
        {"cut", "{\"schema\": 2, \"run\": {"},
        {"list", "[1, 2]"},
        {"newer", "{\"schema\": 9}"},
        {"no-run", "{\"schema\": 2, \"programs\": {}, \"figures\": [], \"validation\": {}}"},
    };
    for (const auto& [name, text] : damaged) {
        fs::create_directories(dir / "runs" / name);
        std::ofstream(dir / "runs" / name / "results.json") << text;
    }
    const ProcessResult r = benchkit({"history", "import", "runs", "--history", "history.sqlite"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err,
              "benchkit history: not imported: runs/cut/results.json: not JSON "
              "([json.exception.parse_error.101] parse error at line 1, column 23: syntax error "
              "while parsing object key - unexpected end of input; expected string literal)\n"
              "benchkit history: not imported: runs/list/results.json: not a JSON object\n"
              "benchkit history: not imported: runs/newer/results.json: results.json of schema 9, "
              "this benchkit reads schema 1 to 2\n"
              "benchkit history: not imported: runs/no-run/results.json: not a run of benchkit: "
              "it has no \"run\" object\n"
              "benchkit history: 1 runs added, 0 already stored, in history.sqlite\n");
    EXPECT_EQ(stored_runs(store), 1);
}

// SIGINT or SIGTERM stops an import between two runs: what it stored is whole, nothing after
// the signal, and the status is the shell's for the signal. A writer of the test's own holds the
// store, so that the import is waiting on its first run when the signal comes.
TEST_F(HistoryCommand, AnImportStopsBetweenTwoRunsOnSigintOrSigterm) {
    for (int i = 0; i < 5; ++i) write_run_folder(dir / "runs", series_run(i, 100));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        fs::remove(store);
        {
            HistoryStore s;
            std::string error;
            ASSERT_TRUE(open_history(store, true, s, error)) << error;
        }
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        const fs::path err = dir / "import.err";
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(dir.c_str()) != 0 || !freopen(err.c_str(), "w", stderr)) _exit(99);
            execl(BENCHKIT_EXE, BENCHKIT_EXE, "history", "import", "runs", "--history",
                  "history.sqlite", static_cast<char*>(nullptr));
            _exit(98);
        }
        // Until the import has the store open (and its signals caught, which comes first). Until
        // the child is benchkit, the store it shows is this test's own, inherited across fork.
        const fs::path proc = "/proc/" + std::to_string(child);
        const fs::path benchkit_exe = fs::canonical(BENCHKIT_EXE);
        bool opened = false;
        for (int i = 0; i < 3000 && !opened; ++i) {
            std::error_code ec;
            if (fs::read_symlink(proc / "exe", ec) == benchkit_exe) {
                for (const auto& fd : fs::directory_iterator(proc / "fd", ec))
                    opened = opened || fs::read_symlink(fd.path(), ec) == fs::absolute(store);
            }
            if (!opened) usleep(10000);
        }
        EXPECT_TRUE(opened);
        usleep(200000);
        kill(child, signal);
        sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal) << status;
        const std::string said = read_test_file(err);
        const long long stored = stored_runs(store);
        EXPECT_LE(stored, 1);
        EXPECT_EQ(said, "benchkit history: " + std::to_string(stored) +
                            " runs added, 0 already stored, in history.sqlite\n"
                            "benchkit history: interrupted by SIG" +
                            (signal == SIGINT ? "INT" : "TERM") +
                            "; the runs not counted above are not imported\n");
    }
}

// Many machines, one server: hosts import their runs into one PostgreSQL store, named by
// --history or BENCHKIT_HISTORY, and the listing, a series, names and baselines read as they do
// from an SQLite store of the same runs. A password in the URL is shown as ***.
TEST_F(HistoryCommand, ManyMachinesStoreIntoOneServerAndReadAsFromAFile) {
    PostgresqlServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const std::string url = server.database("shared");
    for (const char* host : {"lab-a", "lab-b"}) {
        for (int i = 0; i < 7; ++i) {
            ResultsDocument d = series_run(i, i < 4 ? 100 : 90);
            d.machine.hostname = host;
            d.run.folder += std::string("-") + host;
            write_run_folder(dir / host, d);
        }
    }
    const ProcessResult a = benchkit({"history", "import", "lab-a", "--history", url});
    EXPECT_EQ(a.exit_status, 0) << a.err;
    // The password (the test's server takes any) never shows.
    const std::string with_password =
        "postgresql://benchkit:s3cret@/shared?host=" + url.substr(url.find("?host=") + 6);
    setenv("BENCHKIT_HISTORY", with_password.c_str(), 1);
    const ProcessResult b = benchkit({"history", "import", "lab-b"});
    unsetenv("BENCHKIT_HISTORY");
    EXPECT_EQ(b.exit_status, 0) << b.err;
    EXPECT_EQ(b.err,
              "benchkit history: 7 runs added, 0 already stored, in "
              "postgresql://benchkit:***@/shared?host=" +
                  url.substr(url.find("?host=") + 6) + "\n");
    for (const char* host : {"lab-a", "lab-b"})
        ASSERT_EQ(benchkit({"history", "import", host, "--history", "history.sqlite"}).exit_status,
                  0);
    ASSERT_EQ(benchkit({"history", "tag", "previous", "before", "--history", url}).exit_status, 0);
    ASSERT_EQ(benchkit({"history", "tag", "previous", "before", "--history", "history.sqlite"})
                  .exit_status,
              0);
    const std::vector<std::vector<std::string>> queries = {
        {"history"},
        {"history", "--machine", "lab-b", "--limit", "3"},
        {"history", "dhrybench.dmips"},
        // Bounds as written and as instants, which each database reads in its own SQL.
        {"history", "--since", "2026-12-22T10:02", "--until", "2026-12-22T10:04"},
        {"history", "dhrybench.dmips", "--since", "2026-12-22T11:03:00+01:00", "--until",
         "2026-12-22T10:05:30Z"},
        {"compare", "baseline:before", "latest", "--out", "cmp"},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.back());
        std::vector<std::string> on_server = q, on_file = q;
        on_server.insert(on_server.end(), {"--history", url});
        on_file.insert(on_file.end(), {"--history", "history.sqlite"});
        if (q[0] == "compare") {
            on_server[4] = "cmp-server";
            on_file[4] = "cmp-file";
        }
        const ProcessResult server_says = benchkit(on_server);
        const ProcessResult file_says = benchkit(on_file);
        EXPECT_EQ(server_says.exit_status, 0) << server_says.err;
        EXPECT_EQ(server_says.out, file_says.out);
        EXPECT_FALSE(server_says.out.empty());
    }
    // The page holds the same series; only the store's name above them differs.
    ASSERT_EQ(benchkit({"history", "--page", "page-server", "--history", url}).exit_status, 0);
    ASSERT_EQ(
        benchkit({"history", "--page", "page-file", "--history", "history.sqlite"}).exit_status, 0);
    std::string shown_url = url;
    for (auto at = shown_url.find('&'); at != std::string::npos; at = shown_url.find('&', at + 1))
        shown_url.replace(at, 1, "&amp;");
    std::string server_page = read_test_file(dir / "page-server" / "history.html");
    const auto named = server_page.find("<p>" + shown_url + "</p>");
    ASSERT_NE(named, std::string::npos);
    server_page.replace(named, shown_url.size() + 7, "<p>history.sqlite</p>");
    EXPECT_EQ(server_page, read_test_file(dir / "page-file" / "history.html"));
    server.stop();
}

// Runs 1-8 start at 10:00 to 10:07 on 2026-12-22 (UTC, +00:00); run 9 three days and run 10
// eight days before now.
TEST_F(HistoryCommand, TheTimeBoundsTakeIsoDatesAndTimesAndRefuseTheRest) {
    for (int i = 0; i < 8; ++i) write_run_folder(dir / "results", series_run(i, 100));
    for (int days : {3, 8}) {
        ResultsDocument d = series_run(20 + days, 100);
        d.run.started = started_days_ago(days);
        write_run_folder(dir / "recent", d);
    }
    ASSERT_EQ(benchkit({"history", "import", "results", "--history", "history.sqlite"}).exit_status,
              0);
    ASSERT_EQ(benchkit({"history", "import", "recent", "--history", "history.sqlite"}).exit_status,
              0);
    struct Case {
        std::vector<std::string> bounds;
        std::vector<int> listed;
    };
    const Case cases[] = {
        {{"--since", "2026-12-22T10:05", "--until", "2026-12-22T10:06"}, {7, 6}},
        {{"--since", "2026-12-22 10:06:00"}, {9, 10, 8, 7}},
        {{"--since", "2026-12-22", "--until", "2026-12-22"}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {{"--until", "2026-12-21"}, {}},
        {{"--since", "2026-12-23", "--until", "2026-12-22T23:59:59"}, {}},
        {{"--since", "2026-12-22T11:05+01:00", "--until", "2026-12-22T10:06:30Z"}, {7, 6}},
        {{"--until", "2026-12-22T05:01-05:00"}, {2, 1}},
        {{"--since", "7d"}, {9}},
        {{"--since", "9d", "--until", "5d"}, {10}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"history", "--history", "history.sqlite", "--limit", "0"};
        args.insert(args.end(), c.bounds.begin(), c.bounds.end());
        SCOPED_TRACE(c.bounds[1]);
        const ProcessResult r = benchkit(args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        std::vector<int> listed = listed_ids(r.out);
        EXPECT_EQ(listed, c.listed) << r.out;
    }
    const std::string forms =
        "\" is no date or time: give 2026-12-21, 2026-12-21T14:30, 2026-12-21T14:30:05 (each with "
        "Z or an offset such as +01:00 if you like), 7d (days before now), today or yesterday\n"
        "benchkit history --help lists the options\n";
    for (const char* refused : {"2027-1-3", "03.01.2027", "2027-02-29", "2026-12-22T24:00",
                                "2026-12-22T10:00+25:00", "7", "last week", "2026-12-22T10"}) {
        SCOPED_TRACE(refused);
        for (const char* option : {"--since", "--until"}) {
            const ProcessResult r =
                benchkit({"history", option, refused, "--history", "history.sqlite"});
            EXPECT_EQ(r.exit_status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, std::string(option) + ": \"" + refused + forms);
        }
    }
}

// A host name, a build folder's name and a compiler version from results.json with a "|", a
// line break, an ESC sequence and an OSC title: shown escaped in their cells, adding no row.
TEST_F(HistoryCommand, TextFromTheResultsIsEscapedInTheListAndTheSeries) {
    for (int i = 0; i < 6; ++i) {
        ResultsDocument d = series_run(i, 100, "rel|ease");
        d.machine.hostname = "vm|x\n| 99 | forged";
        d.build.compiler_version = "12\x1b[31m\x1b]0;owned\x07";
        write_run_folder(dir / "results", d);
    }
    ASSERT_EQ(benchkit({"history", "import", "results", "--history", "history.sqlite"}).exit_status,
              0);
    const ProcessResult list = benchkit({"history", "--history", "history.sqlite"});
    EXPECT_EQ(list.exit_status, 0) << list.err;
    EXPECT_EQ(listed_ids(list.out), (std::vector<int>{6, 5, 4, 3, 2, 1}));
    EXPECT_NE(list.out.find("| vm\\|x \\| 99 \\| forged | rel\\|ease |"), std::string::npos)
        << list.out;
    const ProcessResult series =
        benchkit({"history", "dhrybench.dmips", "--history", "history.sqlite"});
    EXPECT_EQ(series.exit_status, 0) << series.err;
    EXPECT_EQ(series.out.substr(0, series.out.find('\n') + 1),
              "## dhrybench.dmips (DMIPS) on vm\\|x \\| 99 \\| forged, build rel\\|ease: 6 runs\n");
    EXPECT_NE(series.out.find("| 12\\x1b[31m\\x1b]0;owned\\x07 |"), std::string::npos)
        << series.out;
    for (const std::string* out : {&list.out, &series.out}) {
        EXPECT_EQ(out->find('\x1b'), std::string::npos);
        EXPECT_EQ(out->find('\x07'), std::string::npos);
    }
    EXPECT_EQ(std::count(series.out.begin(), series.out.end(), '\n'), 2 + 2 + 6 + 1 + 2);
}

// Two batches of one build, made with /usr/bin/g++ and with g++ (GNU 12.2.0 both), then with
// GNU 13.1.0: two series, told apart in their headings. The summary's names are no ids: the
// store's figures are listed by theirs.
TEST_F(HistoryCommand, OneBuildIsOneSeriesAndTheFigureIdsAreListed) {
    struct Batch {
        const char* compiler;
        const char* version;
    };
    int i = 0;
    for (const Batch& b : {Batch{"/usr/bin/g++", "12.2.0"}, {"g++", "12.2.0"}, {"g++", "13.1.0"}}) {
        for (int k = 0; k < 3; ++k, ++i) {
            ResultsDocument d = series_run(i, 100);
            d.build.compiler = b.compiler;
            d.build.compiler_version = b.version;
            write_run_folder(dir / "results", d);
        }
    }
    ASSERT_EQ(benchkit({"history", "import", "results", "--history", "history.sqlite"}).exit_status,
              0);
    const ProcessResult series =
        benchkit({"history", "dhrybench.dmips", "--history", "history.sqlite"});
    EXPECT_EQ(series.exit_status, 0) << series.err;
    std::vector<std::string> headings;
    std::istringstream lines(series.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("## ", 0) == 0) headings.push_back(line);
    }
    EXPECT_EQ(headings, (std::vector<std::string>{
                            "## dhrybench.dmips (DMIPS) on vm, build release, GNU 12.2.0: 6 runs",
                            "## dhrybench.dmips (DMIPS) on vm, build release, GNU 13.1.0: 3 runs"}));

    const ProcessResult figures = benchkit({"history", "--figures", "--history", "history.sqlite"});
    EXPECT_EQ(figures.exit_status, 0) << figures.err;
    EXPECT_EQ(figures.out,
              read_test_file(std::string(BENCHKIT_TEST_DATA) + "/history/figures.md"));
    const ProcessResult help = benchkit({"history", "--help"});
    EXPECT_NE(help.out.find("--figures lists the figure ids"), std::string::npos) << help.out;
    EXPECT_EQ(benchkit({"history", "--figures", "dhrybench.dmips", "--history", "history.sqlite"})
                  .exit_status,
              2);
}

// A store whose pages after the first are overwritten: opened, then failing as it is read; the
// error names the file.
TEST_F(HistoryCommand, ADamagedStoreIsNamedInTheError) {
    for (int i = 0; i < 20; ++i) write_run_folder(dir / "results", series_run(i, 100));
    ASSERT_EQ(benchkit({"history", "import", "results", "--history", "history.sqlite"}).exit_status,
              0);
    {
        std::fstream f(store, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096);
        const std::string garbage(fs::file_size(store) - 4096, '\xa5');
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"history"}, {"history", "dhrybench.dmips"}}) {
        std::vector<std::string> with_store = args;
        with_store.insert(with_store.end(), {"--history", "history.sqlite"});
        const ProcessResult r = benchkit(with_store);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.err.rfind("benchkit history: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("history.sqlite"), std::string::npos) << r.err;
    }
}

// Twelve runs about 100 DMIPS and run 6 at twice that: no change, and run 6 named as set aside.
TEST_F(HistoryCommand, AnOddRunIsSetAsideAndNamed) {
    const double dmips[] = {100.1, 99.9, 100.2, 99.8, 100.0, 200.0,
                            100.1, 99.9, 100.0, 100.2, 99.8, 100.1};
    for (int i = 0; i < 12; ++i) write_run_folder(dir / "results", series_run(i, dmips[i]));
    ASSERT_EQ(benchkit({"history", "import", "results", "--history", "history.sqlite"}).exit_status,
              0);
    const ProcessResult r = benchkit({"history", "dhrybench.dmips", "--history", "history.sqlite"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("|   6 | 2026-12-22T10:05:00+00:00 | 9decc788c198+dirty | 12.2.0   | "
                         "200.000 |          | set aside |\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n\nNo change found.\n\nSet aside as odd runs, far from the runs about "
                         "them and left out of the levels: run 6 (2026-12-22T10:05:00+00:00, "
                         "200.000).\n\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
