#include "util/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace benchkit {

bool write_file(const std::filesystem::path& file, const std::string& text, std::string& error) {
    const std::filesystem::path temporary =
        file.parent_path() / ("." + file.filename().string() + ".tmp-" + std::to_string(getpid()));
    auto fail = [&](const std::filesystem::path& which, int e) {
        error = "cannot write " + which.string() + ": " + std::strerror(e);
        return false;
    };
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(file, errno);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : ENOSPC;
            close(fd);
            unlink(temporary.c_str());
            return fail(file, e);
        }
        done += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0) {
        const int e = errno;
        close(fd);
        unlink(temporary.c_str());
        return fail(file, e);
    }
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
    // The rename itself reaches the disk with the folder.
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace benchkit
