// benchkit compare --fleet: runs fetched from many machines, <fleet>/<host>/<run folder>/, set
// side by side by build, each column named after its host and headed by its machine. The runs
// are recorded real ones (data/compare/) with the machine made to differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "test_data.h"

using namespace benchkit;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path matrix_dir = fs::path(BENCHKIT_TEST_DATA) / "compare" / "matrix-short";

json recorded(const std::string& run_folder) {
    return json::parse(read_test_file((matrix_dir / run_folder / "results.json").string()));
}

// A recorded run as if fetched from `host`, on a machine with that processor.
LoadedRun fetched(const std::string& host, const std::string& run_folder, const std::string& cpu) {
    json results = recorded(run_folder);
    results["machine"]["cpu_model"] = cpu;
    results["machine"]["hostname"] = host + ".lab";
    return LoadedRun{fs::path("fleet") / host / run_folder / "results.json",
                     results.get<ResultsDocument>()};
}

const std::string release = "20261221-094742-release";
const std::string clang = "20261221-094842-clang";

std::vector<std::string> labels(const Comparison& c) {
    std::vector<std::string> out;
    for (const auto& r : c.runs) out.push_back(r.label);
    return out;
}

Comparison fleet_comparison(std::vector<LoadedRun> runs) {
    group_runs_by_build(runs);
    return compare_runs(runs, ColumnNames::by_host);
}

const ContextRow& context_row(const Comparison& c, const std::string& title) {
    for (const auto& row : c.context) {
        if (row.title == title) return row;
    }
    throw std::runtime_error("no context row " + title);
}

TEST(CompareFleet, OneBuildPerHostNamesEachColumnAfterItsHost) {
    const Comparison c = fleet_comparison(
        {fetched("lab-epyc", release, "AMD EPYC 7763"), fetched("lab-xeon", release, "Xeon 8380")});
    EXPECT_EQ(labels(c), (std::vector<std::string>{"lab-epyc", "lab-xeon"}));
    EXPECT_EQ(context_row(c, "processor").cells[0].rfind("AMD EPYC 7763, ", 0), 0u);
    EXPECT_EQ(context_row(c, "processor").cells[1].rfind("Xeon 8380, ", 0), 0u);
    EXPECT_EQ(context_row(c, "build").cells, (std::vector<std::string>{"release", "release"}));
    // What differs between the runs is said by the hosts' names too.
    bool machines_differ = false;
    for (const auto& d : c.differences) {
        if (d.rfind("machine: ", 0) != 0) continue;
        machines_differ = true;
        EXPECT_NE(d.find("(lab-xeon)"), std::string::npos) << d;
    }
    EXPECT_TRUE(machines_differ);
    for (const char* title : {"memory", "operating system", "compiler"}) {
        for (const auto& cell : context_row(c, title).cells) EXPECT_FALSE(cell.empty()) << title;
    }
    const std::string md = comparison_markdown(c);
    EXPECT_NE(md.find("## Machines"), std::string::npos);
    EXPECT_LT(md.find("## Machines"), md.find("## Headline figures"));
    // The columns are named after the hosts; each run's spread columns follow.
    const std::string csv = comparison_csv(c);
    EXPECT_EQ(csv.rfind("program,figure,unit,lab-epyc,lab-xeon,lab-xeon/lab-epyc,lab-epyc n,", 0),
              0u)
        << csv.substr(0, csv.find('\n'));
}

TEST(CompareFleet, ColumnsAreGroupedByBuildHostsInTheOrderGiven) {
    const Comparison c = fleet_comparison(
        {fetched("lab-xeon", release, "Xeon"), fetched("lab-xeon", clang, "Xeon"),
         fetched("lab-epyc", release, "EPYC"), fetched("lab-epyc", clang, "EPYC")});
    EXPECT_EQ(labels(c), (std::vector<std::string>{"lab-xeon:release", "lab-epyc:release",
                                                   "lab-xeon:clang", "lab-epyc:clang"}));
    EXPECT_EQ(context_row(c, "build").cells,
              (std::vector<std::string>{"release", "release", "clang", "clang"}));
    EXPECT_EQ(context_row(c, "processor").cells[1].rfind("EPYC, ", 0), 0u);
    // The figures follow their columns: release's DMIPS in the first two, clang's in the last.
    auto dmips_of = [](const std::string& run) {
        const Comparison one = compare_runs({fetched("x", run, "X")});
        return find_figure(one, "dhrybench", "dmips")->values[0];
    };
    const FigureRow* dmips = find_figure(c, "dhrybench", "dmips");
    ASSERT_NE(dmips, nullptr);
    ASSERT_NE(dmips_of(release), dmips_of(clang));
    EXPECT_EQ(dmips->values,
              (std::vector<std::optional<double>>{dmips_of(release), dmips_of(release),
                                                  dmips_of(clang), dmips_of(clang)}));
}

TEST(CompareFleet, AHostWithoutSomeBuildStillCarriesTheBuildInItsLabel) {
    const Comparison c =
        fleet_comparison({fetched("lab-xeon", release, "Xeon"), fetched("lab-xeon", clang, "Xeon"),
                          fetched("lab-epyc", release, "EPYC")});
    EXPECT_EQ(labels(c),
              (std::vector<std::string>{"lab-xeon:release", "lab-epyc:release", "lab-xeon:clang"}));
}

TEST(CompareFleet, OneHostsBuildTwiceIsToldApartByItsRunFolder) {
    LoadedRun again = fetched("lab-epyc", release, "EPYC");
    again.file = fs::path("fleet") / "lab-epyc" / "20261221-101500-release" / "results.json";
    again.results.run.folder = "20261221-101500-release";
    const Comparison c = fleet_comparison({fetched("lab-epyc", release, "EPYC"), again});
    ASSERT_EQ(c.runs.size(), 2u);
    EXPECT_NE(c.runs[0].label, c.runs[1].label);
}

TEST(CompareFleet, WithoutItTheColumnsKeepTheirBuildNamesAndNoMachineRows) {
    const Comparison c = compare_runs({fetched("lab-epyc", release, "EPYC")});
    EXPECT_EQ(labels(c), (std::vector<std::string>{"release"}));
    EXPECT_TRUE(c.context.empty());
    EXPECT_EQ(comparison_markdown(c).find("## Machines"), std::string::npos);
}

}  // namespace
