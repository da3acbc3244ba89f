// The store: a run read back whole, imports kept once, the files it refuses, baselines by name,
// series and the end-of-run comparison.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>

#include "history_fixture.h"
#include "postgresql_server.h"
#include "scratch_folder.h"

using namespace history_test;

namespace {

// The file's SHA-256 as sha256sum gives it.
std::string sha256_of_file(const fs::path& p) {
    FILE* pipe = popen(("sha256sum '" + p.string() + "'").c_str(), "r");
    char hex[65] = {};
    if (!pipe || std::fscanf(pipe, "%64s", hex) != 1) hex[0] = 0;
    if (pipe) pclose(pipe);
    return hex;
}

// Drives the history store in-process: a test opens a store in a fresh folder, stores documents
// derived from one recorded run, and reads them back through the run, name, series and headline
// functions. The fixture's open() and store() check for success themselves, so tests can chain
// them. run_sql goes around the library with plain SQLite to make databases the library would not
// make. It ignores result codes, and a store opened on the same file is closed first by resetting
// its db.
void run_sql(const fs::path& p, const char* statements) {
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    sqlite3_exec(db, statements, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

enum class Backend { sqlite, postgresql };

// The tests' own PostgreSQL server, started at the first store on it and stopped at exit.
PostgresqlServer& postgresql_server() {
    static PostgresqlServer server;
    static const std::string failure = [] {
        std::string error;
        if (server.start(error)) std::atexit([] { server.stop(); });
        return error;
    }();
    EXPECT_EQ(failure, "");
    return server;
}

class StoreFixture : public ScratchFolder {
   protected:
    StoreFixture() : ScratchFolder("history") {}
    // A fresh store's location: a file in the test's folder, or a new database on the server.
    void use(Backend backend) {
        dir = fresh_test_folder("history");
        static int databases = 0;
        path = backend == Backend::sqlite
                   ? dir / "history.sqlite"
                   : fs::path(postgresql_server().database("store_" + std::to_string(++databases)));
    }
    HistoryStore open() {
        HistoryStore store;
        std::string error;
        EXPECT_TRUE(open_history(path, true, store, error)) << error;
        return store;
    }
    long long store(HistoryStore& s, const ResultsDocument& d, bool expect_added = true) {
        long long id = 0;
        bool added = false;
        std::string error;
        EXPECT_TRUE(store_run(s, d, dir / d.run.folder, id, added, error)) << error;
        EXPECT_EQ(added, expect_added);
        return id;
    }
    fs::path path;
};

// The store's behaviour, the same on both databases.
class HistoryStoreTest : public StoreFixture, public testing::WithParamInterface<Backend> {
   protected:
    void SetUp() override { use(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Backends, HistoryStoreTest,
                         testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::sqlite ? "sqlite" : "postgresql";
                         });

// What only a store in a file meets.
class SqliteStoreTest : public StoreFixture {
   protected:
    void SetUp() override { use(Backend::sqlite); }
};

TEST_P(HistoryStoreTest, ARunReadsBackWithEveryField) {
    ResultsDocument d = recorded_document();
    d.validation.passed = false;
    d.validation.failures.push_back({"dhrybench", 2, "should_be", "Int_Comp is 18", 4, 3, {}});
    d.validation.failures.push_back({"sortbench", 1, "sort_errors", "order", {}, {}, {}});
    d.run.interrupted = RecordedInterruption{"SIGTERM", "sortbench", {"resizebench"}, {}};
    d.tool.source_tree_dirty = true;
    d.run.non_standard = {"WHETBENCH_TARGET_SECONDS=3"};
    d.figures[0].samples[1].reset();  // a repetition that printed no value
    d.figures[0].reason = "repetition 2 printed ---";
    HistoryStore s = open();
    const long long id = store(s, d);

    StoredRun r;
    std::string error;
    ASSERT_TRUE(read_stored_run(s, id, r, error)) << error;
    EXPECT_EQ(r.name, d.run.folder);
    EXPECT_EQ(r.folder, (dir / d.run.folder).string());
    EXPECT_EQ(r.started, d.run.started);
    EXPECT_EQ(r.finished, d.run.finished);
    EXPECT_EQ(r.wall_seconds, d.run.wall_seconds);
    EXPECT_EQ(r.settings, nlohmann::json(d.run.settings));
    EXPECT_EQ(r.non_standard, nlohmann::json(d.run.non_standard));
    EXPECT_TRUE(r.interrupted);
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.source_revision, d.tool.source_revision);
    EXPECT_TRUE(r.source_dirty);
    EXPECT_EQ(r.tool_version, d.tool.version);
    EXPECT_EQ(r.compiler_version, d.build.compiler_version);
    EXPECT_EQ(r.build_dir, d.build.dir);

    EXPECT_EQ(r.machine.hostname, d.machine.hostname);
    EXPECT_EQ(r.machine.cpu_model, d.machine.cpu_model);
    EXPECT_EQ(r.machine.os, d.machine.os);
    EXPECT_EQ(r.machine.kernel, d.machine.kernel);
    EXPECT_EQ(r.machine.logical_processors, d.machine.logical_processors);
    EXPECT_EQ(r.machine.memory_bytes, d.machine.memory_bytes);
    EXPECT_EQ(r.build.name, "release");
    EXPECT_EQ(r.build.compiler, d.build.compiler);
    EXPECT_EQ(r.build.compiler_id, d.build.compiler_id);
    EXPECT_EQ(r.build.build_type, d.build.build_type);
    EXPECT_EQ(r.build.cxx_flags, d.build.cxx_flags);
    EXPECT_EQ(r.build.cxx_flags_build_type, d.build.cxx_flags_build_type);
    EXPECT_EQ(r.build.sanitize, d.build.sanitize);
    EXPECT_EQ(r.build.optimised, d.build.optimised);

    ASSERT_EQ(r.failures.size(), d.validation.failures.size());
    for (std::size_t i = 0; i < r.failures.size(); ++i) {
        const auto& a = r.failures[i];
        const auto& b = d.validation.failures[i];
        EXPECT_EQ(std::tie(a.program, a.repetition, a.check, a.reason, a.copies, a.copy),
                  std::tie(b.program, b.repetition, b.check, b.reason, b.copies, b.copy));
    }
    ASSERT_EQ(r.warnings.size(), d.warnings.size());
    for (std::size_t i = 0; i < r.warnings.size(); ++i) {
        EXPECT_EQ(r.warnings[i].id, d.warnings[i].id);
        EXPECT_EQ(r.warnings[i].message, d.warnings[i].message);
    }
    ASSERT_EQ(r.figures.size(), d.figures.size());
    for (std::size_t i = 0; i < r.figures.size(); ++i) {
        const StoredFigure& a = r.figures[i];
        const RecordedFigure& b = d.figures[i];
        SCOPED_TRACE(b.program + "." + b.figure);
        EXPECT_EQ(std::tie(a.program, a.figure, a.unit), std::tie(b.program, b.figure, b.unit));
        EXPECT_EQ(std::tie(a.value, a.mean, a.sd, a.min, a.max, a.cv, a.mad),
                  std::tie(b.value, b.mean, b.sd, b.min, b.max, b.cv, b.mad));
        EXPECT_EQ(std::tie(a.n, a.missing, a.decimals, a.noisy, a.reason),
                  std::tie(b.n, b.missing, b.decimals, b.noisy, b.reason));
        ASSERT_EQ(a.samples.size(), b.samples.size());
        for (std::size_t k = 0; k < a.samples.size(); ++k) {
            EXPECT_EQ(a.samples[k].repetition, static_cast<int>(k + 1));
            EXPECT_EQ(a.samples[k].value, b.samples[k]);
            EXPECT_FALSE(a.samples[k].round);
        }
    }

    // The same run again is kept once, under its first id.
    EXPECT_EQ(store(s, d, false), id);
    EXPECT_EQ(stored_runs(path), 1);
}

// A run of interleaved rounds: repetition k of each figure ran in round k.
TEST_P(HistoryStoreTest, ARunOfRoundsKeepsEachSamplesRound) {
    ResultsDocument d = recorded_document();
    d.run.settings.rounds = RecordedRounds{};
    d.run.settings.rounds->seed = 11;
    HistoryStore s = open();
    const long long id = store(s, d);
    StoredRun r;
    std::string error;
    ASSERT_TRUE(read_stored_run(s, id, r, error)) << error;
    ASSERT_FALSE(r.figures.empty());
    for (const auto& f : r.figures) {
        for (std::size_t k = 0; k < f.samples.size(); ++k)
            EXPECT_EQ(f.samples[k].round, std::optional<int>(static_cast<int>(k + 1)));
    }
}

TEST_P(HistoryStoreTest, ImportingFoldersTwiceKeepsEachRunOnce) {
    const fs::path runs = std::string(BENCHKIT_TEST_DATA) + "/compare";
    // Every recorded run folder below it, whatever recordings the test data holds.
    int recorded = 0;
    for (const auto& e : fs::recursive_directory_iterator(runs))
        recorded += e.path().filename() == "results.json";
    ASSERT_GE(recorded, 10);
    HistoryStore s = open();
    int added = 0, kept = 0;
    std::vector<std::string> skipped;
    std::string error;
    ASSERT_TRUE(import_runs(s, {runs}, added, kept, skipped, error)) << error;
    EXPECT_EQ(added, recorded);
    EXPECT_EQ(kept, 0);
    // Again, and one of them named on its own besides.
    ASSERT_TRUE(import_runs(s, {runs, runs / "copies/20261221-132337-release"}, added, kept,
                            skipped, error))
        << error;
    EXPECT_EQ(added, 0);
    EXPECT_EQ(kept, recorded + 1);
    EXPECT_EQ(stored_runs(path), recorded);
    EXPECT_TRUE(skipped.empty());
}

// A stored run whose failures, warnings or samples lie on a damaged page (every page of that
// table and its indexes unreadable) is not read back without them: reading it fails, with the
// database's reason.
TEST_F(SqliteStoreTest, ARunWhoseFailuresWarningsOrSamplesCannotBeReadIsNotReadWithoutThem) {
    ResultsDocument d = recorded_document();
    d.validation.passed = false;
    d.validation.failures.push_back({"sortbench", 1, "sort_errors", "order", {}, {}, {}});
    d.warnings.push_back({"load_average_after", "about 6.70 tasks ran during the run", {}});
    for (const std::string table : {"failures", "warnings", "samples"}) {
        SCOPED_TRACE(table);
        path = dir / (table + ".sqlite");
        long long id = 0;
        {
            HistoryStore s = open();
            id = store(s, d);
        }
        // Each page of the table and its indexes gets a page type no b-tree has.
        std::vector<long long> pages;
        long long page_size = 0;
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            sqlite3_stmt* q = nullptr;
            sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE tbl_name = ?", -1,
                               &q, nullptr);
            sqlite3_bind_text(q, 1, table.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(q) == SQLITE_ROW) pages.push_back(sqlite3_column_int64(q, 0));
            sqlite3_finalize(q);
            sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &q, nullptr);
            if (sqlite3_step(q) == SQLITE_ROW) page_size = sqlite3_column_int64(q, 0);
            sqlite3_finalize(q);
            sqlite3_close(db);
        }
        ASSERT_FALSE(pages.empty());
        ASSERT_GT(page_size, 0);
        {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            for (const long long page : pages) {
                file.seekp((page - 1) * page_size);
                file.put('\x7f');
            }
            ASSERT_TRUE(file.flush());
        }
        HistoryStore s = open();
        StoredRun r;
        std::string error;
        EXPECT_FALSE(read_stored_run(s, id, r, error));
        EXPECT_NE(error.find("malformed"), std::string::npos) << error;
    }
}

// What stands at the store's path instead of a store: refused with the reason, left as it was.
TEST_F(SqliteStoreTest, AFileThatIsNoStoreOfOursIsRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
        const char* reason;
    };
    const Case cases[] = {
        {"damaged",
         [](const fs::path& p) { std::ofstream(p) << "runs: 3\n"
                                                  << std::string(600, 'x'); },
         " is not a history store of benchkit (file is not a database)"},
        {"foreign",
         [](const fs::path& p) {
             run_sql(p, "CREATE TABLE notes(text); INSERT INTO notes VALUES('x');");
         },
         " is an SQLite database of another program, not a history store of benchkit"},
        {"newer",
         [](const fs::path& p) {
             HistoryStore s;
             std::string e;
             open_history(p, true, s, e);
             s.db.reset();
             run_sql(p, "PRAGMA user_version=7");
         },
         " is a history store of schema 7, made by a newer benchkit; this one reads schema 2"},
        {"older",
         [](const fs::path& p) {
             HistoryStore s;
             std::string e;
             open_history(p, true, s, e);
             s.db.reset();
             run_sql(p, "PRAGMA user_version=0");
         },
         " is a history store of schema 0, older than any this benchkit migrates; this one "
         "reads schema 2"},
        {"folder", [](const fs::path& p) { fs::create_directory(p); },
         " is not a file, so it cannot be the history store"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / c.name;
        c.make(p);
        const std::string before = fs::is_regular_file(p) ? read_test_file(p) : "";
        HistoryStore s;
        std::string error;
        EXPECT_FALSE(open_history(p, true, s, error));
        EXPECT_NE(error.find(p.string() + c.reason), std::string::npos) << error;
        s.db.reset();
        if (fs::is_regular_file(p)) {
            EXPECT_EQ(read_test_file(p), before);
        }
    }
}

TEST_F(SqliteStoreTest, AReadOnlyStoreSaysSoAndKeepsWhatItHeld) {
    {
        HistoryStore s = open();
        store(s, series_run(1, 100));
    }
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    // Root writes any file: the attempt is made as nobody, in a child of its own.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        HistoryStore s;
        std::string error;
        long long id = 0;
        bool added = false;
        const bool ok = open_history(path, true, s, error) &&
                        store_run(s, series_run(2, 100), dir, id, added, error);
        if (write(pipe_ends[1], error.data(), error.size()) < 0) _exit(4);
        _exit(ok ? 0 : 1);
    }
    close(pipe_ends[1]);
    std::string error;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << " " << error;
    // Said as what it is, naming the file: not as a file that is no store.
    EXPECT_EQ(error.rfind("cannot read the history store " + path.string() + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("readonly"), std::string::npos) << error;
    fs::permissions(path, fs::perms::owner_all);
    EXPECT_EQ(stored_runs(path), 1);
}

TEST_P(HistoryStoreTest, RunNamesMeanTheNewestTheOneBeforeAnIdOrABaseline) {
    HistoryStore s = open();
    const long long first = store(s, series_run(1, 100));
    store(s, series_run(3, 100));
    const long long middle = store(s, series_run(2, 100));  // stored last, started second
    for (int i : {1, 2, 3}) fs::create_directories(dir / series_run(i, 100).run.folder);
    std::string error;
    ASSERT_TRUE(tag_run(s, std::to_string(first), "before-firmware", error)) << error;
    ASSERT_TRUE(tag_run(s, "previous", "moved", error)) << error;
    struct Case {
        std::string name;
        int run;  // series_run index whose folder it means; 0: none
        std::string error;
    };
    const Case cases[] = {
        {"latest", 3, ""},
        {"previous", 2, ""},
        {std::to_string(middle), 2, ""},
        {"baseline:before-firmware", 1, ""},
        {"baseline:moved", 2, ""},
        {"baseline:nightly", 0,
         "no baseline named \"nightly\" (benchkit history tag RUN NAME names one)"},
        {"99", 0, "no run 99 in the history store"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder;
        error.clear();
        EXPECT_EQ(resolve_run_name(s, c.name, folder, error), c.run != 0);
        if (c.run != 0) {
            EXPECT_EQ(folder, dir / series_run(c.run, 100).run.folder);
        }
        EXPECT_EQ(error, c.error);
    }
    // A name is one word; a baseline given again moves to its new run.
    for (const auto& [name, shown] : {std::pair{"two words", "two words"}, {"a|b", "a|b"},
                                      {"red\x1b[31m", "red\\x1b[31m"}, {"a:b", "a:b"}}) {
        EXPECT_FALSE(tag_run(s, "latest", name, error));
        EXPECT_EQ(error, std::string("a baseline's name is one word of printable characters "
                                     "without \":\" or \"|\", not \"") +
                             shown + "\"");
    }
    ASSERT_TRUE(tag_run(s, "latest", "moved", error)) << error;
    fs::path folder;
    ASSERT_TRUE(resolve_run_name(s, "baseline:moved", folder, error)) << error;
    EXPECT_EQ(folder, dir / series_run(3, 100).run.folder);
    EXPECT_TRUE(is_run_name("baseline:x") && is_run_name("12") && !is_run_name("results/x"));
}

TEST_P(HistoryStoreTest, AStepInAStoredSeriesIsFoundAtItsRunAndKeptApartPerBuild) {
    HistoryStore s = open();
    std::vector<long long> ids;
    for (int i = 0; i < 24; ++i) {
        const double noise = (i * 7 % 5 - 2) * 0.1;  // within +-0.2 %
        ids.push_back(store(s, series_run(i, (i < 12 ? 100 : 97) + noise)));
        store(s, series_run(i, 50 + noise, "clang"));
    }
    std::vector<FigureSeries> series;
    std::string error;
    RunFilter filter;
    filter.build = "release";
    ASSERT_TRUE(figure_series(s, "dhrybench.dmips", filter, series, error)) << error;
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].build, "release");
    ASSERT_EQ(series[0].points.size(), 24u);
    ASSERT_EQ(series[0].changes.size(), 1u);
    EXPECT_EQ(series[0].points[series[0].changes[0].index].run_id, ids[12]);
    EXPECT_NEAR(series[0].changes[0].ratio, 0.97, 0.003);

    ASSERT_TRUE(figure_series(s, "dhrybench.dmips", {}, series, error)) << error;
    ASSERT_EQ(series.size(), 3u);  // the one above, and both builds now
    EXPECT_TRUE(series[2].changes.empty());
    EXPECT_FALSE(figure_series(s, "dhrybench.mips", {}, series, error));
    EXPECT_NE(error.find("no figure \"dhrybench.mips\""), std::string::npos);
}

TEST_P(HistoryStoreTest, AHeadlineThatMovedPastTheThresholdIsSaidWithItsSize) {
    HistoryStore s = open();
    for (int i = 0; i < 12; ++i) store(s, series_run(i, 100 + (i % 3 - 1) * 0.5));
    store(s, series_run(0, 90, "clang"));  // another build: not of this series
    struct Case {
        double dmips;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {95.9, {"dhrybench DMIPS 4.1% below the last 10 passed runs of this machine and build"}},
        {103.5, {"dhrybench DMIPS 3.5% above the last 10 passed runs of this machine and build"}},
        {97.5, {}},
    };
    int i = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dmips);
        std::string error;
        const long long id = store(s, series_run(i++, c.dmips));
        std::vector<std::string> said = headline_moves(s, id, 10, 0.03, error);
        // The other headlines are as recorded in every run: unmoved.
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(error, "");
    }
    // Until three runs of its machine and build are stored, there is nothing to hold it against.
    std::string error;
    const long long lone = store(s, series_run(1, 50, "clang"));
    EXPECT_TRUE(headline_moves(s, lone, 10, 0.03, error).empty());
}

// Runs of one build name on one host, made in batches that differ in how the compiler was
// named, which compiler it was, the flags or the machine: the series a user should see.
TEST_F(SqliteStoreTest, ACompilerHoweverNamedIsOneBuildAndSeriesSharingAHeadingAreToldApart) {
    // A compiler known only by its path: a link to it is the same compiler.
    const fs::path real = dir / "c++-real", alias = dir / "c++-alias";
    std::ofstream(real) << "";
    fs::create_symlink(real, alias);
    struct Batch {
        std::string compiler, id, version, type_flags, cpu;
    };
    struct Case {
        const char* name;
        std::vector<Batch> batches;
        std::vector<std::string> apart;  // each series's, in the order of their first runs
    };
    const std::string flags = "Release, flags -ffp-contract=off ", o2 = "-O2 -DNDEBUG";
    const Case cases[] = {
        {"a path and a bare name",
         {{"/usr/bin/g++", "GNU", "12.2.0", o2, ""}, {"g++", "GNU", "12.2.0", o2, ""}},
         {""}},
        {"a link and its compiler",
         {{real.string(), "", "", o2, ""}, {alias.string(), "", "", o2, ""}},
         {""}},
        {"two versions",
         {{"g++", "GNU", "12.2.0", o2, ""}, {"g++", "GNU", "13.1.0", o2, ""}},
         {"GNU 12.2.0", "GNU 13.1.0"}},
        {"two flags",
         {{"g++", "GNU", "12.2.0", o2, ""}, {"g++", "GNU", "12.2.0", "-O3", ""}},
         {"GNU 12.2.0, " + flags + "-O2 -DNDEBUG", "GNU 12.2.0, " + flags + "-O3"}},
        {"two machines of one host name",
         {{"g++", "GNU", "12.2.0", o2, "cpu A"}, {"g++", "GNU", "12.2.0", o2, "cpu B"}},
         {"GNU 12.2.0, " + flags + "-O2 -DNDEBUG, machine 1",
          "GNU 12.2.0, " + flags + "-O2 -DNDEBUG, machine 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        HistoryStore s = open();
        int i = 0;
        for (const Batch& b : c.batches) {
            for (int k = 0; k < 4; ++k) {
                ResultsDocument d = series_run(i++, 100);
                d.build.compiler = b.compiler;
                d.build.compiler_id = b.id;
                d.build.compiler_version = b.version;
                d.build.cxx_flags_build_type = b.type_flags;
                if (!b.cpu.empty()) d.machine.cpu_model = b.cpu;
                store(s, d);
            }
        }
        std::vector<FigureSeries> series;
        std::string error;
        ASSERT_TRUE(figure_series(s, "dhrybench.dmips", {}, series, error)) << error;
        std::vector<std::string> apart;
        for (const auto& f : series) apart.push_back(f.apart);
        EXPECT_EQ(apart, c.apart);
        if (c.apart.size() == 1) {
            ASSERT_EQ(series[0].points.size(), 8u);
            EXPECT_TRUE(series[0].compiler == "GNU 12.2.0" ||
                        series[0].compiler == fs::canonical(real).string())
                << series[0].compiler;
        }
        for (std::size_t k = 1; k < series.size(); ++k) EXPECT_NE(series[k].key, series[0].key);
    }
}

// The level a run is held against is its series' passed runs alone, three at least: failed runs
// at half the level would pull the median down, and two runs are too few.
TEST_F(SqliteStoreTest, AMoveIsHeldAgainstThreeEarlierPassedRunsOfItsSeries) {
    HistoryStore s = open();
    int i = 0;
    auto run = [&](double dmips, bool passed, const std::string& compiler = "g++") {
        ResultsDocument d = series_run(i++, dmips);
        d.validation.passed = passed;
        d.build.compiler = compiler;
        std::string error;
        const long long id = store(s, d);
        std::vector<std::string> said = headline_moves(s, id, 10, 0.03, error);
        EXPECT_EQ(error, "");
        return said;
    };
    run(100, true);
    run(100, true);
    for (int k = 0; k < 5; ++k) run(50, false);
    EXPECT_EQ(run(90, true), std::vector<std::string>{}) << "two passed runs before it";
    run(100, true);
    // The same compiler named by its path: the same series.
    EXPECT_EQ(run(90, true, "/usr/bin/g++"),
              std::vector<std::string>{
                  "dhrybench DMIPS 10.0% below the last 4 passed runs of this machine and build"});
}

}  // namespace

// A run is one by its own identity: neither its machine, folder name and start, nor the
// equality of two hosts, makes two runs one; the same run stored again is kept once.
TEST_P(HistoryStoreTest, TwoRunsAreNeverOneAndOneRunIsNeverTwo) {
    const ResultsDocument base = series_run(1, 100);
    struct Case {
        const char* name;
        ResultsDocument (*second)(ResultsDocument);
        bool added;  // whether the second is stored besides the first
        bool first_has_id = true;
    };
    const Case cases[] = {
        // Two --out folders, one second: the same folder name and start.
        {"same folder name and start, ids of their own",
         [](ResultsDocument d) {
             d.run.id = "2b7cde6a-5c9f-4d7e-9a51-0c6f3e2d1b10";
             return d;
         },
         true},
        // Two cloned hosts of one host name: nothing in the run tells their machines apart.
        {"identical hosts of one host name",
         [](ResultsDocument d) {
             d.run.id = "9f0e1d2c-3b4a-4596-8877-665544332211";
             d.figures[0].value = 1.5;
             return d;
         },
         true},
        // Files of an older benchkit (no id) that differ: told apart by their contents' hash.
        {"no ids, another figure",
         [](ResultsDocument d) {
             d.run.id.clear();
             d.figures[1].value = 2.5;
             return d;
         },
         true, false},
        // Another run carrying this one's id (a copied results.json, edited): still two.
        {"this one's id, another start",
         [](ResultsDocument d) {
             d.run.started = "2026-12-22T11:59:00+00:00";
             return d;
         },
         true},
        {"the same run again", [](ResultsDocument d) { return d; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(GetParam());
        HistoryStore s = open();
        ResultsDocument first = base;
        if (c.first_has_id) first.run.id = "0d1e2f30-4152-4637-8899-aabbccddeeff";
        const long long id = store(s, first);
        const long long second = store(s, c.second(first), c.added);
        EXPECT_EQ(second != id, c.added);
        EXPECT_EQ(stored_runs(path), c.added ? 2 : 1);
        // Stored again, each is kept once.
        store(s, first, false);
        store(s, c.second(first), false);
        EXPECT_EQ(stored_runs(path), c.added ? 2 : 1);
    }
}

// Importing a folder keeps the id its run was given, and a file of an older benchkit gets the
// hash of its bytes: importing again finds them stored.
TEST_P(HistoryStoreTest, ImportKeepsARunsIdAndNamesAnOlderOneByItsHash) {
    ResultsDocument with_id = series_run(1, 100);
    with_id.run.id = "5e6f7081-92a3-44b5-86c7-d8e9fa0b1c2d";
    std::erase(with_id.run.kept.lacking, "id");  // the recorded file is of an older benchkit
    const fs::path folder = write_run_folder(dir / "runs", with_id);
    const fs::path older = write_run_folder(dir / "runs", series_run(2, 100));
    HistoryStore s = open();
    int added = 0, kept = 0;
    std::vector<std::string> skipped;
    std::string error;
    ASSERT_TRUE(import_runs(s, {dir / "runs"}, added, kept, skipped, error)) << error;
    EXPECT_EQ(added, 2);
    std::vector<ListedRun> runs;
    ASSERT_TRUE(list_runs(s, {}, runs, error)) << error;
    ASSERT_EQ(runs.size(), 2u);
    std::map<std::string, std::string> identities;
    for (const auto& r : runs) {
        StoredRun stored;
        ASSERT_TRUE(read_stored_run(s, r.id, stored, error)) << error;
        identities[stored.name] = stored.identity;
    }
    EXPECT_EQ(identities[with_id.run.folder], with_id.run.id);
    EXPECT_EQ(identities[series_run(2, 100).run.folder],
              "sha256:" + sha256_of_file(older / "results.json"));
    ASSERT_TRUE(import_runs(s, {dir / "runs"}, added, kept, skipped, error)) << error;
    EXPECT_EQ(std::make_pair(added, kept), std::make_pair(0, 2));
}

// Killed inside its transaction, after every row of the run: the store holds what it held.
TEST_P(HistoryStoreTest, AWriterKilledInItsTransactionLeavesTheStoreAsItWas) {
    {
        HistoryStore s = open();
        store(s, series_run(1, 100));
    }
    const pid_t child = fork();
    if (child == 0) {
        setenv("BENCHKIT_TEST_KILL_STORING", "1", 1);
        HistoryStore s;
        std::string error;
        long long id = 0;
        bool added = false;
        if (open_history(path, false, s, error))
            store_run(s, series_run(2, 100), "", id, added, error);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(stored_runs(path), 1);
    // The store takes the run afterwards.
    HistoryStore s = open();
    store(s, series_run(2, 100));
    EXPECT_EQ(stored_runs(path), 2);
}

// Twenty processes store a run each at the same moment, into a store none of them has made
// yet: every run is kept, and the store is made once.
TEST_P(HistoryStoreTest, TwentyWritersAtOnceKeepEveryRun) {
    constexpr int writers = 20;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < writers; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            close(gate[1]);
            char byte;
            while (read(gate[0], &byte, 1) > 0) {
            }
            HistoryStore s;
            std::string error;
            long long id = 0;
            bool added = false;
            ResultsDocument d = series_run(i, 100 + i);
            d.run.id = "writer-" + std::to_string(i);
            const bool ok = open_history(path, true, s, error) &&
                            store_run(s, d, d.run.id, dir / d.run.folder, id, added, error) &&
                            added;
            if (!ok) std::fprintf(stderr, "writer %d: %s\n", i, error.c_str());
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);  // all of them start now
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(stored_runs(path), writers);
}

// A store of schema 1, as an older benchkit left it: brought to this schema when opened, its
// runs kept with their rows, each given the identity its folder's results.json gives it (so an
// import of the folder finds it stored), and a run of a second --out folder, same folder name
// and start, stored beside it at last.
TEST_F(SqliteStoreTest, AStoreOfSchemaOneIsBroughtUpToDateAndKeepsItsRuns) {
    const ResultsDocument older = series_run(1, 100);
    const fs::path folder = write_run_folder(dir / "runs", older);
    run_sql(path, read_test_file(std::string(BENCHKIT_TEST_DATA) + "/history/schema1.sql").c_str());
    run_sql(path, ("UPDATE runs SET folder = '" + folder.string() + "' WHERE id = 2").c_str());
    HistoryStore s = open();
    std::vector<ListedRun> runs;
    std::string error;
    ASSERT_TRUE(list_runs(s, {}, runs, error)) << error;
    ASSERT_EQ(runs.size(), 2u);
    StoredRun r;
    ASSERT_TRUE(read_stored_run(s, runs.front().id, r, error)) << error;  // the newer
    EXPECT_EQ(r.identity, "sha256:" + sha256_of_file(folder / "results.json"));
    ASSERT_EQ(r.failures.size(), 2u);
    EXPECT_EQ(r.failures[0].check, "first");
    EXPECT_EQ(r.failures[1].check, "second");
    ASSERT_EQ(r.figures.size(), 1u);
    ASSERT_EQ(r.figures[0].samples.size(), 2u);
    EXPECT_EQ(r.figures[0].samples[1].value, 101.0);
    // The other run's folder is gone: an identity from what the store kept of it.
    StoredRun gone;
    ASSERT_TRUE(read_stored_run(s, runs.back().id, gone, error)) << error;
    EXPECT_EQ(gone.identity.rfind("stored:", 0), 0u) << gone.identity;
    int added = 0, kept = 0;
    std::vector<std::string> skipped;
    ASSERT_TRUE(import_runs(s, {dir / "runs"}, added, kept, skipped, error)) << error;
    EXPECT_EQ(std::make_pair(added, kept), std::make_pair(0, 1));
    ResultsDocument twin = older;
    twin.run.id = "7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d";
    store(s, twin);
    EXPECT_EQ(stored_runs(path), 3);
    s.db.reset();
    HistoryStore again;
    EXPECT_TRUE(open_history(path, false, again, error)) << error;
}

// As root, a link at the store's name may have been planted by another user in a folder they
// can write to: refused, as the kit refuses one for its lock file, and nothing written through it.
TEST_F(SqliteStoreTest, AsRootALinkAtTheStoresNameIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const fs::path target = dir / "elsewhere";
    std::ofstream(target) << "";
    fs::create_symlink(target, path);
    HistoryStore s;
    std::string error;
    EXPECT_FALSE(open_history(path, true, s, error));
    EXPECT_EQ(error.rfind(path.string() + " is a symbolic link, which benchkit does not follow", 0),
              0u)
        << error;
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(HistoryLocation, APasswordInAServersUrlIsNeverShown) {
    struct Case {
        std::string url, shown;
    };
    const Case cases[] = {
        {"postgresql://lab:s3cret@db.example:5432/bench",
         "postgresql://lab:***@db.example:5432/bench"},
        {"postgres://lab:p%40ss@db/bench?sslmode=require",
         "postgres://lab:***@db/bench?sslmode=require"},
        {"postgresql://db/bench?user=lab&password=s3cret&sslmode=require",
         "postgresql://db/bench?user=lab&password=***&sslmode=require"},
        {"postgresql://lab@db/bench", "postgresql://lab@db/bench"},
        {"results/history.sqlite", "results/history.sqlite"},
    };
    for (const Case& c : cases) EXPECT_EQ(redacted_location(c.url), c.shown);
    // Nor in the reason a server that cannot be reached gives.
    HistoryStore s;
    std::string error;
    EXPECT_FALSE(
        open_history("postgresql://lab:s3cret@/bench?host=/nonexistent&port=1", true, s, error));
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    EXPECT_NE(error.find("postgresql://lab:***@/bench"), std::string::npos) << error;
    EXPECT_EQ(s.path.string().find("s3cret"), std::string::npos);
}

// What stands in the database instead of a store: refused with the reason, left as it was.
TEST(PostgresqlStore, ADatabaseThatIsNoStoreOfOursIsRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        const char* sql;
        const char* reason;
    };
    const Case cases[] = {
        {"foreign", "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES ('x')",
         " holds tables of another program, not a history store of benchkit; it has been left "
         "unchanged"},
        {"newer", "UPDATE benchkit_store SET schema_version = 7",
         " is a history store of schema 7, which this benchkit does not read (it reads schema 2); "
         "it has been left unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = postgresql_server().database(std::string("refused_") + c.name);
        if (std::string(c.name) == "newer") {
            HistoryStore made;
            std::string error;
            ASSERT_TRUE(open_history(url, true, made, error)) << error;
        }
        PGconn* conn = PQconnectdb(url.c_str());
        PQclear(PQexec(conn, c.sql));
        HistoryStore s;
        std::string error;
        EXPECT_FALSE(open_history(url, true, s, error));
        EXPECT_EQ(error, url + c.reason);
        PGresult* tables =
            PQexec(conn, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'");
        EXPECT_EQ(std::string(PQgetvalue(tables, 0, 0)),
                  c.name == std::string("foreign") ? "1" : "10");
        PQclear(tables);
        PQfinish(conn);
    }
}
