// benchkit run adds each run to the history store after its files, points results/latest at it,
// says when a headline moved, and ends with status 3 when the store cannot take the run.
#include <unistd.h>

#include <regex>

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

}  // namespace
