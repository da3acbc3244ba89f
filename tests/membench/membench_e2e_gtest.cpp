// A program the kit does not have, described in its own folder and registered with a test build
// of benchkit: run, repeated, as copies, compared, kept in the history and shown on its pages
// like any of the kit's, its unit's direction and sum from its description alone.
#include "e2e_fixture.h"

namespace {

// The kit's run fixture, its build holding membench alone.
class Membench : public BenchkitRun {
   protected:
    void SetUp() override {
        BenchkitRun::SetUp();
        fs::create_directories(build / "membench");
        fs::create_symlink(MEMBENCH, build / "membench" / "membench");
    }
    // A run of membench alone into results/; the run folder it wrote.
    fs::path run_membench(std::vector<std::string> extra) {
        extra.insert(extra.begin(), {"--only", "membench"});
        const ProcessResult r = run(extra);
        EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
        return fs::canonical(dir / "results" / "latest");
    }
    static json results_of(const fs::path& folder) {
        return json::parse(read_test_file(folder / "results.json"));
    }
};

TEST_F(Membench, RunsRepeatedIsComparedWithARatioAndJoinsTheHistoryAndItsPage) {
    const fs::path first = run_membench({"--repeat", "3"});
    const json one = results_of(first);
    EXPECT_TRUE(one["validation"]["passed"].get<bool>()) << one["validation"].dump(1);
    EXPECT_EQ(one["run"]["settings"]["programs"], json::array({"membench"}));
    const json* bandwidth = figure(one, "membench", "bandwidth");
    ASSERT_NE(bandwidth, nullptr);
    EXPECT_EQ((*bandwidth)["unit"], "MB/s");
    EXPECT_EQ((*bandwidth)["n"], 3);
    EXPECT_NE(read_test_file(first / "summary.md").find("copy bandwidth"), std::string::npos);
    // The run's own page charts its headline.
    EXPECT_NE(read_test_file(first / "summary.html").find("membench bandwidth"), std::string::npos);

    const fs::path second = run_membench({"--repeat", "3"});
    const ProcessResult compared =
        benchkit({"compare", first.string(), second.string(), "--out", (dir / "cmp").string()});
    EXPECT_EQ(compared.exit_status, 0) << compared.out << compared.err;
    // Higher is better, from the description: a ratio with its interval, as for any rate.
    const std::string csv = read_test_file(dir / "cmp" / "comparison.csv");
    const auto at = csv.find("\nmembench,bandwidth,");
    ASSERT_NE(at, std::string::npos) << csv;
    const std::string row = csv.substr(at + 1, csv.find('\n', at + 1) - at - 1);
    std::vector<std::string> cells;
    for (std::size_t from = 0, to = 0; to != std::string::npos; from = to + 1) {
        to = row.find(',', from);
        cells.push_back(row.substr(from, to == std::string::npos ? to : to - from));
    }
    // program, figure, unit, the two runs' values, then their ratio; the verdict and its test last.
    ASSERT_EQ(cells.size(), 24u) << row;
    EXPECT_EQ(cells[2], "MB/s");
    ASSERT_FALSE(cells[5].empty()) << row;
    EXPECT_GT(std::stod(cells[5]), 0) << row;
    EXPECT_FALSE(cells[22].empty()) << row;
    const std::string page = read_test_file(dir / "cmp" / "comparison.html");
    EXPECT_NE(page.find("membench bandwidth"), std::string::npos);

    const std::string store = (dir / "results" / "history.sqlite").string();
    const ProcessResult series = benchkit({"history", "membench.bandwidth", "--history", store});
    EXPECT_EQ(series.exit_status, 0) << series.err;
    EXPECT_NE(series.out.find("membench.bandwidth (MB/s)"), std::string::npos) << series.out;
    EXPECT_NE(series.out.find(": 2 runs"), std::string::npos) << series.out;
    const ProcessResult paged =
        benchkit({"history", "--history", store, "--page", (dir / "page").string()});
    EXPECT_EQ(paged.exit_status, 0) << paged.err;
    EXPECT_NE(read_test_file(dir / "page" / "history.html").find("membench bandwidth"),
              std::string::npos);
}

TEST_F(Membench, CopiesAddUpAsTheRateItsDescriptionSays) {
    const json r = results_of(run_membench({"--copies", "1,2"}));
    const json* sum = figure(r, "membench", "copies2.bandwidth.aggregate");
    ASSERT_NE(sum, nullptr) << r["figures"].dump(1);
    EXPECT_EQ((*sum)["unit"], "MB/s");
    const json* a = figure(r, "membench", "copies2.bandwidth");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE((*sum)["value"].is_number() && (*a)["max"].is_number()) << sum->dump();
    EXPECT_EQ((*a)["n"], 2);
    // The sum of two copies' rates lies above either copy's.
    EXPECT_GT((*sum)["value"].get<double>(), (*a)["max"].get<double>());
}

// Counting a program whose description gives no way to count it: asked for by name, the run
// fails and says why; among all the programs (here the kit's four are not in the build, and
// fail as not found) it is only named.
TEST_F(Membench, AnInstructionCountNamesWhatItDidNotCountAndFailsOnlyWhenItWasAskedFor) {
    if (std::system("valgrind --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no valgrind";
    const std::string why = "its description gives no way to count it";
    for (const bool by_name : {true, false}) {
        SCOPED_TRACE(by_name ? "--only membench" : "every program");
        fs::remove_all(dir / "results");
        std::vector<std::string> args = {"run", "--build", build.string(), "--out",
                                         (dir / "results").string(), "--instructions"};
        if (by_name) args.insert(args.end(), {"--only", "membench"});
        const ProcessResult r = benchkit(args);
        EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("not counted: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("membench (" + why + ")"), std::string::npos) << r.err;
        const json res = results_of(fs::canonical(dir / "results" / "latest"));
        const json& not_counted = res["run"]["counting"]["not_counted"];
        EXPECT_EQ(not_counted["membench"], why) << not_counted.dump(1);
        for (const auto& p : kit_programs()) {
            if (by_name) {
                EXPECT_FALSE(not_counted.contains(p)) << p;
            } else {
                EXPECT_EQ(not_counted[p], "not found at " + (build / p / p).string());
            }
        }
        std::vector<std::string> membench_failures;
        for (const auto& f : res["validation"]["failures"]) {
            if (f["program"] == "membench")
                membench_failures.push_back(f["check"].get<std::string>() + ": " +
                                            f["reason"].get<std::string>());
        }
        EXPECT_EQ(membench_failures,
                  by_name ? std::vector<std::string>{"counting: membench is not counted: " + why}
                          : std::vector<std::string>{});
    }
}

}  // namespace
