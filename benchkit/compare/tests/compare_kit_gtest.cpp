// compare_kit, the whole of `benchkit compare` as `benchkit matrix` uses it too: runs it reads
// and runs read already side by side, limits that cannot be held refused before anything is
// written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "compare/compare_kit.h"
#include "test_data.h"

using namespace benchkit;
namespace fs = std::filesystem;

namespace {

const fs::path matrix_dir = fs::path(BENCHKIT_TEST_DATA) / "compare" / "matrix-short";
const fs::path release_run = matrix_dir / "20261221-094742-release";
const fs::path clang_run = matrix_dir / "20261221-094842-clang";

class CompareKit : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("compare-kit-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

std::string file_text(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

IncreaseLimit limit(const std::string& text) {
    IncreaseLimit l;
    std::string problem;
    EXPECT_TRUE(parse_increase_limit(text, l, problem)) << problem;
    return l;
}

// A matrix's use: its builds' runs read already, each described, after the runs named, into the
// matrix folder that holds its other files but no comparison yet; its notes above the tables.
TEST_F(CompareKit, RunsReadAlreadyFollowTheNamedOnesWithTheirDescriptionsAndNotes) {
    const fs::path out = dir / "matrix-1";
    fs::create_directories(out);
    std::ofstream(out / "matrix.json") << "{}\n";
    CompareSettings s;
    s.inputs = {release_run};
    LoadedRun clang;
    std::string error;
    ASSERT_TRUE(load_run_file(clang_run / "results.json", clang, error)) << error;
    s.runs = {clang};
    s.descriptions = {"A build described by its caller"};
    s.notes = {"skipped absent: not on this machine"};
    s.out = out;
    const CompareOutcome o = compare_kit(s);
    ASSERT_NE(o.exit_status, 2) << (o.said.empty() ? "" : o.said[0]);
    EXPECT_EQ(o.folder, out);
    EXPECT_TRUE(o.said.empty());
    EXPECT_EQ(o.text, file_text(out / "comparison.md"));
    EXPECT_TRUE(fs::exists(out / "comparison.html"));
    const std::size_t release = o.text.find("| release ");
    const std::size_t clang_column = o.text.find("| clang ");
    ASSERT_NE(release, std::string::npos) << o.text;
    ASSERT_NE(clang_column, std::string::npos) << o.text;
    EXPECT_LT(release, clang_column);
    EXPECT_NE(o.text.find("A build described by its caller"), std::string::npos) << o.text;
    const std::size_t note = o.text.find("skipped absent: not on this machine");
    ASSERT_NE(note, std::string::npos) << o.text;
    EXPECT_LT(note, clang_column);
}

// Nothing is written when the runs cannot be read or a limit cannot be held to them; only the
// first kind of fault with limits is said (a limit no figure answers hides the unjudged ones).
TEST_F(CompareKit, RefusalsSayWhyAndWriteNothing) {
    struct Case {
        std::string name;
        std::vector<fs::path> inputs;
        std::vector<std::string> limits;
        std::string first_said;  // what the first line begins with
        std::size_t lines;       // 0: at least one
    };
    const std::vector<Case> cases = {
        {"unreadable", {release_run, dir / "no-such-run"}, {}, "", 1},
        {"unmatched before unjudged", {release_run}, {"nosuch=1%", "MWIPS=-3%"},
         "--max-increase nosuch=1%: no figure of the runs has that name or unit", 1},
        {"unjudged: one run has no pair", {release_run}, {"MWIPS=-3%"}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompareSettings s;
        s.inputs = c.inputs;
        for (const auto& text : c.limits) s.limits.push_back(limit(text));
        s.out = dir / ("out-" + std::to_string(&c - cases.data()));
        const CompareOutcome o = compare_kit(s);
        EXPECT_EQ(o.exit_status, 2);
        ASSERT_FALSE(o.said.empty());
        if (c.lines > 0) {
            EXPECT_EQ(o.said.size(), c.lines);
        }
        EXPECT_EQ(o.said[0].rfind(c.first_said, 0), 0u) << o.said[0];
        EXPECT_TRUE(o.text.empty());
        EXPECT_FALSE(fs::exists(s.out));
    }
}

}  // namespace
