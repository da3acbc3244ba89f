#include "append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int first_free_descriptor = 3;

AppendFile refused(int descriptor, int error, bool not_regular) {
    if (descriptor >= 0) close(descriptor);
    return {nullptr, error, not_regular};
}

// Waits for the file's lock. Where the file system has no locks the write goes ahead unguarded:
// a whole record, the usual case, needs no cut-back.
void take_turn(int descriptor) {
    while (flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {
    }
}

AppendResult write_or_cut_back(int descriptor, const char* bytes, std::size_t length) {
    const ssize_t taken = write(descriptor, bytes, length);
    if (taken < 0) return {false, 0, errno, 0};
    const auto written = static_cast<std::size_t>(taken);
    if (written == length) return {true, written, 0, 0};
    // A second write would interleave with other runs, or (past a file-size limit) fail again:
    // cut the part back instead. An appending write leaves the offset at its end.
    const off_t end = lseek(descriptor, 0, SEEK_CUR);
    if (end < 0) return {false, written, 0, errno};
    if (ftruncate(descriptor, end - static_cast<off_t>(written)) != 0) {
        return {false, written, 0, errno};
    }
    return {false, written, 0, 0};
}

}  // namespace

AppendFile open_append_file(const char* name) {
    // Not blocking and no controlling terminal: a FIFO or a device must not hold the program, or
    // become its terminal, before it is refused. O_NONBLOCK does nothing to a regular file.
    int descriptor = open(name, O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666);
    if (descriptor < 0) return refused(-1, errno, false);
    if (descriptor < first_free_descriptor) {
        const int moved = fcntl(descriptor, F_DUPFD, first_free_descriptor);
        const int error = errno;
        close(descriptor);
        if (moved < 0) return refused(-1, error, false);
        descriptor = moved;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) return refused(descriptor, errno, false);
    if (!S_ISREG(status.st_mode)) return refused(descriptor, 0, true);
    std::FILE* file = fdopen(descriptor, "a+");
    if (file == nullptr) return refused(descriptor, errno, false);
    // Unbuffered: append_whole writes past the buffer, and nothing may wait in one for the close.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return {file, 0, false};
}

AppendResult append_whole(std::FILE* file, const char* bytes, std::size_t length) {
    const int descriptor = fileno(file);
    take_turn(descriptor);
    const AppendResult result = write_or_cut_back(descriptor, bytes, length);
    flock(descriptor, LOCK_UN);
    return result;
}
