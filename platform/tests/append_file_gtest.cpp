// The results file: records appended whole, in the platform's text line ends, and every name
// that is not a regular file refused before anything is written.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "append_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

#if defined(_WIN32)
const std::string line_end = "\r\n";  // text mode
const char* const device = "NUL";
#else
const std::string line_end = "\n";
const char* const device = "/dev/null";
#endif

// The seed in the name can be the same in two runs, so whatever an earlier run left behind is
// removed first and each test starts from an empty folder.
std::filesystem::path new_folder(const char* name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         (std::string("append_file_gtest_") + name + "_" +
                                          std::to_string(testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Binary mode keeps "\r\n" as it is on disk; a text-mode read on Windows would hide the line ends
// under test.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AppendFile, RecordsFollowWhatIsThereWholeWithThePlatformsLineEnds) {
    const std::filesystem::path folder = new_folder("records");
    const std::filesystem::path path = folder / "Whets.txt";
    { std::ofstream(path, std::ios::binary) << "kept" << line_end; }
    // The file is opened anew for each record, so the second pass shows that opening keeps both
    // the first line and the record just added.
    for (const char* record : {"one\ntwo\n", "three\n"}) {
        const AppendFile opened = open_append_file(path.string().c_str());
        ASSERT_NE(opened.file, nullptr) << opened.error;
        const std::string bytes = record;
        const AppendResult appended = append_whole(opened.file, bytes.data(), bytes.size());
        EXPECT_TRUE(appended.whole);
        // The count is in bytes handed in, not bytes on disk: "one\ntwo\n" is 8 on both platforms,
        // though with "\r\n" line ends it fills 10.
        EXPECT_EQ(appended.taken, bytes.size());
        EXPECT_EQ(appended.error, 0);
        // Closing comes before contents() reads the file, since bytes may still sit in the
        // stream's buffer until then.
        EXPECT_EQ(std::fclose(opened.file), 0);
    }
    EXPECT_EQ(contents(path), "kept" + line_end + "one" + line_end + "two" + line_end + "three" +
                                  line_end);
    std::filesystem::remove_all(folder);
}

TEST(AppendFile, MissingFileIsCreated) {
    const std::filesystem::path folder = new_folder("created");
    const std::filesystem::path path = folder / "Whets.txt";
    const AppendFile opened = open_append_file(path.string().c_str());
    ASSERT_NE(opened.file, nullptr);
    // A single byte without a newline, so the expected contents are the same on both platforms.
    EXPECT_TRUE(append_whole(opened.file, "x", 1).whole);
    EXPECT_EQ(std::fclose(opened.file), 0);
    EXPECT_EQ(contents(path), "x");
    std::filesystem::remove_all(folder);
}

#if defined(_WIN32)
// A pipe whose server end this test holds: opening its name is a client's open.
struct Pipe {
    // The pipe's name exists only while this handle is open, so it must outlive the attempt to
    // open it.
    HANDLE server;
    std::string name;
};

Pipe make_pipe(const std::filesystem::path&) {
    // Pipe names are shared by the whole system and lie outside the folder; the process id keeps
    // test programs running at the same time apart.
    const std::string name = "\\\\.\\pipe\\append_file_gtest_" + std::to_string(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                           4096, 4096, 0, nullptr);
    return {server, name};
}

void close_pipe(const Pipe& pipe) { CloseHandle(pipe.server); }
#else
struct Pipe {
    std::string name;
};

// Nothing opens the other end of this FIFO, so a plain blocking open for writing alone would wait
// forever here instead of being refused.
Pipe make_pipe(const std::filesystem::path& folder) {
    const std::string name = (folder / "fifo").string();
    mkfifo(name.c_str(), 0600);
    return {name};
}

// The FIFO is just a name in the test's folder and goes when the folder is removed.
void close_pipe(const Pipe&) {}
#endif

// A refusal is reported in one of two ways: an errno value with not_regular false, or error 0 with
// not_regular true. A directory belongs to the first kind, with EISDIR, although it is no regular
// file either.
TEST(AppendFile, RefusesWhatIsNoRegularFileBeforeWritingAByte) {
    const std::filesystem::path folder = new_folder("refused");
    const Pipe pipe = make_pipe(folder);
    struct Case {
        const char* what;
        std::string name;
        int error;
        bool not_regular;
    };
    const Case cases[] = {
        {"a directory", folder.string(), EISDIR, false},
        {"a device", device, 0, true},
        {"a pipe", pipe.name, 0, true},
        {"a name in a missing folder", (folder / "missing" / "Whets.txt").string(), ENOENT, false},
    };
    for (const Case& c : cases) {
        const AppendFile opened = open_append_file(c.name.c_str());
        EXPECT_EQ(opened.file, nullptr) << c.what;
        // Reached only when a refusal did not happen; closing the stream lets the remaining cases
        // run without a leaked handle.
        if (opened.file != nullptr) std::fclose(opened.file);
        EXPECT_EQ(opened.error, c.error) << c.what;
        EXPECT_EQ(opened.not_regular, c.not_regular) << c.what;
    }
    close_pipe(pipe);
    std::filesystem::remove_all(folder);
}

}  // namespace
