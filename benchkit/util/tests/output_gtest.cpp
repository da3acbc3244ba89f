// The output writers' loop: every file whole, a writer's failure or a failed stream reported with
// the file, and nothing written after a failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/output.h"

namespace benchkit {
namespace {
namespace fs = std::filesystem;

struct Model {
    std::string text;
};

bool write_text(const Model& m, std::ostream& out, std::string&) {
    out << m.text;
    return true;
}
bool refuse(const Model&, std::ostream& out, std::string& reason) {
    out << "half";
    reason = "no figures to write";
    return false;
}
bool break_stream(const Model&, std::ostream& out, std::string&) {
    out.setstate(std::ios::badbit);
    return true;
}

std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Outputs : public testing::Test {
   protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("benchkit-output-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(Outputs, EachWriterFillsItsOwnFileInOrder) {
    const std::vector<OutputWriter<Model>> writers = {{"a.txt", write_text}, {"b.txt", write_text}};
    std::string error;
    ASSERT_TRUE(write_outputs(writers, Model{"x,y\n"}, dir, error)) << error;
    EXPECT_EQ(read(dir / "a.txt"), "x,y\n");
    EXPECT_EQ(read(dir / "b.txt"), "x,y\n");
    EXPECT_EQ(error, "");
}

// A writer that cannot write its format, or whose stream failed while it said it had written,
// fails the loop with the file and why; the files before it stay, none after it is written, and
// nothing half-written is left in its place.
TEST_F(Outputs, AFailingWriterStopsTheLoopAndSaysWhichFileAndWhy) {
    struct Case {
        bool (*failing)(const Model&, std::ostream&, std::string&);
        std::string reason;
    };
    for (const Case& tc :
         {Case{refuse, "no figures to write"}, Case{break_stream, "its text could not be made"}}) {
        SCOPED_TRACE(tc.reason);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::vector<OutputWriter<Model>> writers = {
            {"first.txt", write_text}, {"second.txt", tc.failing}, {"third.txt", write_text}};
        std::string error;
        EXPECT_FALSE(write_outputs(writers, Model{"kept"}, dir, error));
        EXPECT_EQ(error, "cannot write " + (dir / "second.txt").string() + ": " + tc.reason);
        EXPECT_EQ(read(dir / "first.txt"), "kept");
        EXPECT_FALSE(fs::exists(dir / "second.txt"));
        EXPECT_FALSE(fs::exists(dir / "third.txt"));
    }
}

TEST_F(Outputs, AFolderThatCannotBeWrittenIsAFailureWithTheFile) {
    const std::vector<OutputWriter<Model>> writers = {{"a.txt", write_text}};
    std::string error;
    EXPECT_FALSE(write_outputs(writers, Model{"x"}, dir / "missing", error));
    EXPECT_NE(error.find("cannot write " + (dir / "missing" / "a.txt").string() + ": "),
              std::string::npos)
        << error;
}

}  // namespace
}  // namespace benchkit
