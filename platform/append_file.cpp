#include "append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int first_free_descriptor = 3;

// The same open file on a descriptor above the standard ones; the standard one is closed again.
std::FILE* clear_of_standard_descriptors(std::FILE* file) {
    const int descriptor = fcntl(fileno(file), F_DUPFD, first_free_descriptor);
    std::fclose(file);
    if (descriptor < 0) return nullptr;
    std::FILE* moved = fdopen(descriptor, "a+");
    if (moved == nullptr) close(descriptor);
    return moved;
}

}  // namespace

std::FILE* open_append_file(const char* name) {
    std::FILE* file = std::fopen(name, "a+");
    if (file != nullptr && fileno(file) < first_free_descriptor) {
        file = clear_of_standard_descriptors(file);
    }
    // Unbuffered: append_whole writes past the buffer, and nothing may wait in one for the close.
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

AppendResult append_whole(std::FILE* file, const char* bytes, std::size_t length) {
    const int descriptor = fileno(file);
    const ssize_t taken = write(descriptor, bytes, length);
    if (taken < 0) return {false, 0, errno, 0};
    const auto written = static_cast<std::size_t>(taken);
    if (written == length) return {true, written, 0, 0};
    // A second write would interleave with other runs, or (past a file-size limit) end the
    // program: cut the part back instead. An appending write leaves the offset at its end.
    const off_t end = lseek(descriptor, 0, SEEK_CUR);
    if (end < 0) return {false, written, 0, errno};
    if (ftruncate(descriptor, end - static_cast<off_t>(written)) != 0) {
        return {false, written, 0, errno};
    }
    return {false, written, 0, 0};
}
