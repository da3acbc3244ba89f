/*
 * Replaces a file's content in one step, finds a folder name that is still free, and formats
 * times. A write goes into a temporary file in the target's folder, which is then synced, closed
 * and renamed, in that order. A step that fails before the rename removes the temporary file and
 * leaves the target as it was. Reasons for failure come back in the caller's `error`, which
 * success leaves untouched.
 */
#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace benchkit {
namespace fs = std::filesystem;

namespace {

// A test stops benchkit at one step of writing one file (BENCHKIT_TEST_KILL_WRITING=
// "results.json:half"), to show that no step leaves a reader half a file. Steps: opened, half
// (half of the text written), written, synced, renamed.
void test_kill_point(const std::filesystem::path& file, const char* step) {
    // Read once per process, so the variable has to be set before the first file is written.
    static const char* const wanted = std::getenv("BENCHKIT_TEST_KILL_WRITING");
    if (wanted && std::string(wanted) == file.filename().string() + ":" + step) raise(SIGKILL);
}

// write may take fewer bytes than asked for or be interrupted by a signal, so this goes on from
// `done` until all are out. A size of 0 succeeds at once.
bool write_all(int fd, const char* data, std::size_t size, int& error) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so it is reported as a full disk.
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool write_file(const std::filesystem::path& file, const std::string& text, std::string& error) {
    // In the same folder, because rename replaces a file in one step only within one file system.
    // For out/results.json in process 42 this is out/.results.json.tmp-42.
    const std::filesystem::path temporary =
        file.parent_path() / ("." + file.filename().string() + ".tmp-" + std::to_string(getpid()));
    auto fail = [&](const std::filesystem::path& which, int e) {
        error = "cannot write " + which.string() + ": " + std::strerror(e);
        return false;
    };
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(file, errno);
    test_kill_point(file, "opened");
    const std::size_t half = text.size() / 2;
    int write_error = 0;
    bool written = write_all(fd, text.data(), half, write_error);
    test_kill_point(file, "half");
    written = written && write_all(fd, text.data() + half, text.size() - half, write_error);
    if (!written) {
        close(fd);
        unlink(temporary.c_str());
        return fail(file, write_error);
    }
    test_kill_point(file, "written");
    // Before the rename: otherwise a crash could leave the final name on data that never reached
    // the disk.
    if (fsync(fd) != 0) {
        // Kept here because close and unlink may change errno.
        const int e = errno;
        close(fd);
        unlink(temporary.c_str());
        return fail(file, e);
    }
    test_kill_point(file, "synced");
    if (close(fd) != 0) {
        const int e = errno;
        unlink(temporary.c_str());
        return fail(file, e);
    }
    if (rename(temporary.c_str(), file.c_str()) != 0) {
        const int e = errno;
        unlink(temporary.c_str());
        return fail(file, e);
    }
    test_kill_point(file, "renamed");
    // The rename itself reaches the disk with the folder.
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the new file is already in place, so a folder that cannot be opened or synced
    // does not fail the write.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

fs::path fresh_folder(const fs::path& first, const std::string& exhausted, std::string& error,
                      bool (*reusable)(const fs::path&)) {
    for (int n = 1; n < 1000; ++n) {
        const fs::path candidate =
            n == 1 ? first : fs::path(first.string() + "-" + std::to_string(n));
        // mkdir fails when the folder exists, so two callers never both take one.
        if (mkdir(candidate.c_str(), 0777) == 0) return candidate;
        // Only a taken name moves on to the next number; anything else, such as a missing parent
        // folder, ends the search at once.
        if (errno != EEXIST) {
            error = "cannot create " + candidate.string() + ": " + std::strerror(errno);
            return {};
        }
        std::error_code ec;
        if (reusable && fs::is_directory(candidate, ec) && reusable(candidate)) return candidate;
    }
    error = exhausted;
    return {};
}

std::string local_time(std::time_t t, const char* format) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

std::string iso_time(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    // The offset is fixed text because gmtime_r gives UTC whatever the local zone.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
    return text;
}

}  // namespace benchkit
