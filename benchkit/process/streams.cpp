// A child's standard output and error: every byte to its file, at most kept_bytes in memory.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "process/engine.h"

namespace benchkit::engine {
namespace {

void note_file_error(std::string& file_error, const Stream& s, int error) {
    if (file_error.empty())
        file_error = "cannot write " + s.file_name.string() + ": " + std::strerror(error);
}

// The bytes go to the file as they come; the first failure is noted and the file given up,
// while the pipe is still drained so that the program is never blocked by it.
void take(Stream& s, const char* data, std::size_t size, std::size_t kept_bytes,
          std::string& file_error) {
    *s.bytes += size;
    if (s.kept->size() < kept_bytes)
        s.kept->append(data, std::min(size, kept_bytes - s.kept->size()));
    std::size_t done = 0;
    while (s.file >= 0 && done < size) {
        const ssize_t n = write(s.file, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            note_file_error(file_error, s, n < 0 ? errno : ENOSPC);
            close_fd(s.file);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

bool open_stream_file(Stream& s, const std::filesystem::path& name, std::string& error) {
    if (name.empty()) return true;
    s.file_name = name;
    s.file = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (s.file < 0) {
        error = "cannot create " + name.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void read_stream(Stream& s, std::size_t kept_bytes, std::string& file_error) {
    char buffer[65536];
    ssize_t n;
    while ((n = read(s.pipe, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        close_fd(s.pipe);
        return;
    }
    take(s, buffer, static_cast<std::size_t>(n), kept_bytes, file_error);
}

void close_stream(Stream& s, std::string& file_error) {
    close_fd(s.pipe);
    if (s.file >= 0 && close(s.file) != 0) note_file_error(file_error, s, errno);
    s.file = -1;
}

}  // namespace benchkit::engine
