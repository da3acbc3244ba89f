// The results document: every recorded results.json reads into it and writes back unchanged;
// damaged members read as their defaults; a document made to be written writes every member.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "programs/sortbench.h"
#include "programs/whetbench.h"
#include "results/results.h"
#include "test_data.h"

using namespace benchkit;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path compare_data = fs::path(BENCHKIT_TEST_DATA) / "compare";
const fs::path copies_run = compare_data / "copies" / "20261221-132337-release" / "results.json";
// Written by an older benchkit: no source revision, repetition settings, spread or copies.
const fs::path old_run = compare_data / "matrix-short" / "20261221-094742-release" / "results.json";

json recorded(const fs::path& file) { return json::parse(read_test_file(file.string())); }

std::vector<fs::path> recorded_files() {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(compare_data)) {
        if (e.path().filename() == "results.json") files.push_back(e.path());
    }
    return files;
}

// The written text against the recorded one, so that a number written as another type (1.0 for
// 1) fails too; the JSON patch between them says where.
void expect_written_back(const json& original, const json& written, const std::string& what) {
    EXPECT_EQ(written.dump(2), original.dump(2))
        << what << ": " << json::diff(original, written).dump().substr(0, 2000);
}

}  // namespace

TEST(ResultsDocument, EveryRecordedFileReadsAndWritesBackUnchanged) {
    const auto files = recorded_files();
    ASSERT_FALSE(files.empty()) << compare_data;
    for (const auto& file : files) {
        const json original = recorded(file);
        ASSERT_EQ(results_document_problem(original), "") << file;
        expect_written_back(original, to_json(original.get<ResultsDocument>()), file.string());
    }
}

TEST(ResultsDocument, RecordedFilesReadAsTypedParts) {
    const ResultsDocument copies = recorded(copies_run).get<ResultsDocument>();
    EXPECT_EQ(copies.schema, 2);
    ASSERT_TRUE(copies.copies.has_value());
    EXPECT_EQ(copies.copies->ladder, (std::vector<int>{1, 2, 4}));
    ASSERT_EQ(copies.copies->counts.size(), 3u);
    const RecordedCountProgram& dhry = copies.copies->counts[2].programs.at("dhrybench");
    ASSERT_EQ(dhry.copies.size(), 4u);
    EXPECT_EQ(dhry.copies[3].cpu, 3);
    const RecordedScaling* dmips = scaling_entry(copies.copies->counts[2], "dhrybench", "dmips");
    ASSERT_NE(dmips, nullptr);
    EXPECT_EQ(dmips->aggregate_unit, "DMIPS");
    EXPECT_EQ(dmips->slowest_copy, 4);
    EXPECT_EQ(copies.copies->topology.cores.size(), 15u);

    const ResultsDocument old = recorded(old_run).get<ResultsDocument>();
    EXPECT_EQ(old.schema, 1);
    EXPECT_FALSE(old.copies.has_value());
    EXPECT_EQ(old.run.settings.repeat, 1);
    EXPECT_EQ(old.machine.logical_processors, 15);
    // whetbench's and sortbench's parsed output typed, the others as JSON.
    const auto whet = first_parsed<WhetOutput>(old.programs, "whetbench");
    ASSERT_TRUE(whet.has_value());
    ASSERT_EQ(whet->sections.size(), 8u);
    EXPECT_EQ(whet->sections[2].number, 3);
    EXPECT_EQ(whet->sections[2].result, 1.0);
    const auto sort = first_parsed<SortOutput>(old.programs, "sortbench");
    ASSERT_TRUE(sort.has_value());
    EXPECT_EQ(sort->lengths.size(), 14u);
    EXPECT_EQ(sort->routines.size(), 5u);
    const auto& dhry_parsed = old.programs.at("dhrybench").runs.at(0).parsed;
    ASSERT_TRUE(dhry_parsed.is_object());
    EXPECT_TRUE(dhry_parsed.contains("values"));
    // What the older benchkit did not write is noted, and stays unwritten.
    const auto& lacking = old.run.settings.kept.lacking;
    EXPECT_NE(std::find(lacking.begin(), lacking.end(), "target_cv"), lacking.end());
    EXPECT_FALSE(to_json(old)["run"]["settings"].contains("target_cv"));
}

// Members of another benchkit are kept where they were; members a file lacks stay absent; a
// member's type is kept (integers stay integers).
TEST(ResultsDocument, UnknownMembersAreKeptAndLackingOnesStayAbsent) {
    json original = recorded(copies_run);
    original["future"] = {{"a", 1}};
    original["run"]["settings"]["future_setting"] = "x";
    original["figures"][0]["quantiles"] = {1.5, 2.5};
    original["figures"][0].erase("mad");
    original["figures"][1].erase("decimals");
    original["programs"]["dhrybench"]["runs"][0]["parsed"]["new_line"] = true;
    original["copies"]["counts"][0]["programs"]["dhrybench"]["copies"][0].erase("signal");
    original["copies"]["counts"][0]["programs"]["dhrybench"]["scaling"][0]["note"] = "n";
    original["validation"]["failures"] = {
        {{"program", "dhrybench"}, {"repetition", 2}, {"check", "x"}, {"reason", "r"}},
        {{"program", "dhrybench"}, {"check", "y"}, {"reason", "s"}, {"copies", 4}, {"copy", 2}}};
    original["run"]["interrupted"] = {
        {"signal", "SIGTERM"}, {"during", nullptr}, {"not_run", json::array()}};
    expect_written_back(original, to_json(original.get<ResultsDocument>()), "tampered");
}

TEST(ResultsDocument, MissingOrMistypedMembersReadAsTheirDefaults) {
    json damaged = recorded(old_run);
    damaged["run"]["settings"]["repeat"] = "five";
    damaged["run"]["interrupted"] = "yes";
    damaged["run"]["non_standard"] = {"A=1", 2, nullptr};
    damaged["machine"]["logical_processors"] = "15";
    damaged["machine"]["load_average_before"] = {"high", 0.5};
    damaged["machine"]["load_average_after"] = nullptr;
    damaged["build"] = "gcc";
    damaged["figures"][0]["samples"] = {1.0, "two", nullptr};
    damaged["figures"][0]["decimals"] = 2.5;
    damaged["figures"][1] = 7;
    damaged["validation"]["failures"] = {{{"program", "dhrybench"}, {"reason", "r"}}};
    damaged["warnings"] = {{"id", "x"}};  // an object where a list belongs
    damaged["programs"]["whetbench"]["runs"][0]["parsed"]["sections"] = 3;
    damaged["programs"]["sortbench"]["runs"][0]["parsed"] = "lost";
    damaged.erase("tool");

    const ResultsDocument d = damaged.get<ResultsDocument>();
    EXPECT_EQ(d.run.settings.repeat, 1);
    EXPECT_FALSE(d.run.interrupted.has_value());
    EXPECT_EQ(d.run.non_standard, (std::vector<std::string>{"A=1"}));
    EXPECT_FALSE(d.machine.logical_processors.has_value());
    ASSERT_TRUE(d.machine.load_average_before.has_value());
    EXPECT_EQ(*d.machine.load_average_before, (std::vector<std::optional<double>>{{}, 0.5}));
    EXPECT_FALSE(d.machine.load_average_after.has_value());
    EXPECT_EQ(d.build.dir, "");
    EXPECT_EQ(d.figures[0].samples, (std::vector<std::optional<double>>{1.0, {}, {}}));
    EXPECT_EQ(known_samples(d.figures[0]), (std::vector<double>{1.0}));
    EXPECT_FALSE(d.figures[0].decimals.has_value());
    EXPECT_EQ(d.figures.size(), damaged["figures"].size() - 1);  // the entry that is no object
    ASSERT_EQ(d.validation.failures.size(), 1u);
    EXPECT_EQ(d.validation.failures[0].repetition, 1);
    EXPECT_EQ(d.validation.failures[0].check, "");
    EXPECT_TRUE(d.warnings.empty());
    const auto whet = first_parsed<WhetOutput>(d.programs, "whetbench");
    ASSERT_TRUE(whet.has_value());
    EXPECT_TRUE(whet->sections.empty());
    EXPECT_FALSE(first_parsed<SortOutput>(d.programs, "sortbench").has_value());
    EXPECT_EQ(d.tool.name, "");

    // Not even a results.json: an empty document, and a reason from the check.
    EXPECT_NO_THROW(json("text").get<ResultsDocument>());
    EXPECT_EQ(results_document_problem(json("text")), "not a JSON object");
    EXPECT_EQ(results_document_problem({{"schema", 1}}),
              "not a run of benchkit: it has no \"run\" object");
}

// A document made to be written has no file behind it: every member is written, those written
// only when set among them when they are.
TEST(ResultsDocument, AFreshDocumentWritesEveryMember) {
    ResultsDocument d;
    d.figures.resize(2);
    d.figures[1].decimals = 3;
    d.figures[1].reason = "printed ---";
    d.validation.failures.resize(1);
    const json j = to_json(d);
    for (const char* key : {"schema", "tool", "run", "machine", "build", "programs", "figures",
                            "spread", "validation", "warnings", "copies"}) {
        EXPECT_TRUE(j.contains(key)) << key;
    }
    EXPECT_EQ(j["schema"], results_schema_version);
    EXPECT_TRUE(j["copies"].is_null());
    EXPECT_TRUE(j["run"]["interrupted"].is_null());
    EXPECT_TRUE(j["run"]["settings"]["target_cv"].is_null());
    EXPECT_EQ(j["run"]["settings"]["repeat"], 1);
    EXPECT_EQ(j["figures"][0].size(), 15u);  // the conditional ones left out
    EXPECT_FALSE(j["figures"][0].contains("decimals"));
    EXPECT_EQ(j["figures"][1]["decimals"], 3);
    EXPECT_EQ(j["figures"][1]["reason"], "printed ---");
    EXPECT_FALSE(j["validation"]["failures"][0].contains("copies"));
    // Written and read again: the same document.
    EXPECT_EQ(to_json(j.get<ResultsDocument>()), j);
}
