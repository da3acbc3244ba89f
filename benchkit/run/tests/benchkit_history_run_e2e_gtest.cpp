// benchkit run adds each run to the history store after its files, points results/latest at it,
// says when a headline moved, and ends with status 3 when the store cannot take the run or the
// link cannot be made, unless a failed check or a refused --reportable run says 1.
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <set>

#include "e2e_fixture.h"

namespace {

class RunHistory : public BenchkitRun {
   protected:
    void SetUp() override {
        BenchkitRun::SetUp();
        unsetenv("BENCHKIT_HISTORY");
        link_program("resizebench", "resizebench");
    }
    ProcessResult quick_run() { return run({"--only", "resizebench"}); }
    fs::path store() { return dir / "results" / "history.sqlite"; }
};

TEST_F(RunHistory, ARunIsStoredAndNamedLatestAndCompareFindsItByName) {
    const ProcessResult first = quick_run();
    ASSERT_EQ(first.exit_status, 0) << first.err;
    const fs::path folder = run_folder();
    EXPECT_EQ(fs::read_symlink(dir / "results" / "latest"), folder.filename());
    const ProcessResult list = benchkit({"history", "--history", store().string()});
    EXPECT_EQ(list.exit_status, 0) << list.err;
    EXPECT_NE(list.out.find("|   1 | "), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("resizebench time per call"), std::string::npos) << list.out;

    // The store's folder is the run's: compare latest is compare of the folder.
    const ProcessResult by_name = benchkit(
        {"compare", "latest", "--history", store().string(), "--out", (dir / "by-name").string()});
    const ProcessResult by_folder =
        benchkit({"compare", folder.string(), "--out", (dir / "by-folder").string()});
    EXPECT_EQ(by_name.exit_status, 0) << by_name.err;
    EXPECT_EQ(by_name.out, by_folder.out);
    // A folder of runs is compared without its latest link's second copy of the run.
    const ProcessResult all =
        benchkit({"compare", (dir / "results").string(), "--out", (dir / "all").string()});
    EXPECT_EQ(all.out, by_folder.out) << all.err;
}

TEST_F(RunHistory, ARunWhoseHeadlineMovedSaysSoAtItsEnd) {
    ASSERT_EQ(quick_run().exit_status, 0);
    // Three earlier runs of this machine and build that took twice the time per call.
    json earlier = results();
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "20200101-00000" + std::to_string(i) + "-build";
        earlier["run"]["folder"] = name;
        earlier["run"]["started"] = "2020-01-01T00:00:0" + std::to_string(i) + "+00:00";
        for (auto& f : earlier["figures"]) {
            if (f["figure"] != "ms_per_call") continue;
            f["value"] = f["value"].get<double>() * 2;
            f["samples"] = json::array({f["value"]});
        }
        fs::create_directories(dir / "earlier" / name);
        std::ofstream(dir / "earlier" / name / "results.json") << earlier.dump();
    }
    ASSERT_EQ(
        benchkit({"history", "import", (dir / "earlier").string(), "--history", store().string()})
            .exit_status,
        0);
    const ProcessResult second = quick_run();
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_TRUE(std::regex_search(second.err,
                                  std::regex("\nbenchkit run: resizebench time per call [0-9.]+% "
                                             "below the last 4 passed runs of this machine and build\n")))
        << second.err;
}

// Two runs into one store from two --out folders at once (the same folder name and, often, the
// same start second): each has an id of its own in results.json, and the store keeps both.
TEST_F(RunHistory, TwoRunsAtOnceFromTwoOutFoldersAreBothStoredUnderTheirOwnIds) {
    ProcessCommand both;
    both.executable = "/bin/sh";
    const std::string run =
        "\"$0\" run --build build --only resizebench --resizebench-target-ms "
        "150 --history shared.sqlite --out ";
    both.arguments = {"-c",
                      run + "a >/dev/null & a=$!; " + run +
                          "b >/dev/null & b=$!; wait $a; s=$?; wait $b; echo $s $?",
                      BENCHKIT_EXE};
    both.working_directory = dir;
    const ProcessResult r = run_process(both);
    EXPECT_EQ(r.out, "0 0\n") << r.err;
    std::set<std::string> ids;
    for (const char* out : {"a", "b"}) {
        for (const auto& e : fs::directory_iterator(dir / out)) {
            if (!e.is_directory() || e.is_symlink()) continue;
            const json results = json::parse(read_test_file(e.path() / "results.json"));
            const std::string id = results["run"]["id"].get<std::string>();
            EXPECT_TRUE(std::regex_match(
                id,
                std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
                << id;
            ids.insert(id);
        }
    }
    EXPECT_EQ(ids.size(), 2u);
    const ProcessResult list = benchkit({"history", "--history", "shared.sqlite"});
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 4) << list.out;  // head, rule, 2
}

TEST_F(RunHistory, AStoreThatCannotTakeTheRunEndsWithThreeAndTheFolderComplete) {
    fs::create_directories(dir / "results");
    const std::string garbage = "not a store\n" + std::string(700, '#');
    std::ofstream(store()) << garbage;
    const ProcessResult r = quick_run();
    EXPECT_EQ(r.exit_status, 3) << r.err;
    EXPECT_NE(r.err.find("benchkit run: " + store().string() +
                         " is not a history store of benchkit (file is not a database)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the run folder is complete (benchkit history import adds it later)"),
              std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(run_folder() / "results.json"));
    EXPECT_EQ(read_test_file(store()), garbage);
}

// A store that cannot take the run hides neither a failed check nor a refused --reportable run:
// the more serious status wins, and both are said.
TEST_F(RunHistory, AFailureBesideAStoreThatCannotTakeTheRunEndsWithOne) {
    fs::create_directories(dir / "results");
    std::ofstream(store()) << "not a store\n" << std::string(700, '#');
    script_program("sortbench", "echo 'shell sort         : not enough memory.'; exit 1");
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string says;  // besides the store's reason
    };
    const Case cases[] = {
        {{"--only", "resizebench"}, 3, ""},
        {{"--only", "sortbench"}, 1, "sortbench ended with status 1"},
        {{"--only", "resizebench", "--reportable"},
         1,
         "- reportable: NO, which fails the run (--reportable)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        const ProcessResult r = run(c.options);
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE(r.err.find(" is not a history store of benchkit"), std::string::npos) << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    }
}

// <out>/latest is replaced only where it is benchkit's link: a folder or a file of that name is
// left as it is, and the run, its files written, says why it ends with 3.
TEST_F(RunHistory, ALatestThatIsNotALinkIsLeftAndTheRunSaysSo) {
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
        const char* what;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "mine"); }, "folder"},
        {"a file", [](const fs::path& p) { std::ofstream(p) << "my notes\n"; }, "file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "results");
        fs::create_directories(dir / "results");
        const fs::path latest = dir / "results" / "latest";
        c.make(latest);
        const ProcessResult r = quick_run();
        EXPECT_EQ(r.exit_status, 3) << r.err;
        std::string folder;
        for (const auto& e : fs::directory_iterator(dir / "results"))
            if (e.path().filename().string().find("-build") != std::string::npos)
                folder = e.path().filename().string();
        const std::string says = "benchkit run: cannot point " + latest.string() + " at " + folder +
                                 ": " + latest.string() + " is a " + c.what +
                                 ", not a link, and has been left as it is; the run folder is "
                                 "complete\n";
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::is_symlink(latest));
        if (fs::is_regular_file(latest)) {
            EXPECT_EQ(read_test_file(latest), "my notes\n");
        }
        // The run is stored all the same.
        EXPECT_EQ(benchkit({"history", "--history", store().string()}).exit_status, 0);
    }
}

}  // namespace
