// A fresh folder is never one that is there already, unless its caller says it may be reused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "util/files.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty `root` of its own. The process id and test name in the path keep tests
// that run at the same time apart, and SetUp clears what an earlier process with the same id may
// have left.
class FreshFolder : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("fresh-folder-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

// Passed as `reusable`, which fresh_folder calls only for a name that is taken by a directory.
bool empty_folder(const fs::path& folder) { return fs::is_empty(folder); }

// Each call makes its folder on disk, and that is what sends the next call on to a higher number.
TEST_F(FreshFolder, TakenNamesGetTheNextFreeNumber) {
    std::string error;
    EXPECT_EQ(benchkit::fresh_folder(root / "run", "too many", error), root / "run");
    EXPECT_EQ(benchkit::fresh_folder(root / "run", "too many", error), root / "run-2");
    EXPECT_EQ(benchkit::fresh_folder(root / "run", "too many", error), root / "run-3");
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_TRUE(fs::is_directory(root / "run-3"));
}

TEST_F(FreshFolder, AFolderThereIsReusedOnlyWhereTheCallerAccepts) {
    std::string error;
    fs::create_directories(root / "cmp");
    EXPECT_EQ(benchkit::fresh_folder(root / "cmp", "too many", error, empty_folder), root / "cmp");
    // The file makes cmp no longer empty, so the same call now has to pass it over.
    std::ofstream(root / "cmp" / "comparison.md") << "earlier\n";
    EXPECT_EQ(benchkit::fresh_folder(root / "cmp", "too many", error, empty_folder),
              root / "cmp-2");
    // A file of that name is not a folder to reuse.
    std::ofstream(root / "file") << "x";
    EXPECT_EQ(benchkit::fresh_folder(root / "file", "too many", error, empty_folder),
              root / "file-2");
}

TEST_F(FreshFolder, FailuresGiveTheReasonAndNoFolder) {
    std::string error;
    // mkdir makes only the last part of a path, so the missing parents give an error other than
    // "exists" and the search stops at the first name.
    EXPECT_TRUE(benchkit::fresh_folder(root / "no" / "such" / "run", "too many", error).empty());
    EXPECT_NE(error.find("cannot create " + (root / "no" / "such" / "run").string()),
              std::string::npos)
        << error;
    error.clear();
    fs::create_directories(root / "full");
    // With full itself this takes all 999 names, full-2 to full-999. They are empty, but without a
    // `reusable` function that does not matter.
    for (int n = 2; n < 1000; ++n) fs::create_directories(root / ("full-" + std::to_string(n)));
    EXPECT_TRUE(benchkit::fresh_folder(root / "full", "too many runs named full", error).empty());
    EXPECT_EQ(error, "too many runs named full");
}

TEST(LocalTime, FormatsTheLocalTimeOfTheMoment) {
    setenv("TZ", "UTC", 1);
    // localtime_r need not look at TZ again by itself, so the change is applied here.
    tzset();
    EXPECT_EQ(benchkit::local_time(1766309412, "%Y%m%d-%H%M%S"), "20251221-093012");
    EXPECT_EQ(benchkit::local_time(0, "compare-%Y"), "compare-1970");
}

}  // namespace
