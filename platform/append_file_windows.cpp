// The results file on Windows: the file's own handle, written under a byte-range lock that every
// run appending through here takes in turn, with the text line ends of the platform (CR LF).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include "append_file.h"

namespace {

constexpr int first_free_descriptor = 3;

// The turn is a lock on one byte far past any record, so that it never keeps a reader from the
// file's contents.
constexpr DWORD turn_offset_high = 0x7FFFFFFF;

int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

bool is_directory(const char* name) {
    const DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A descriptor of 0, 1 or 2 means that standard descriptor was closed at start; what the
// program prints there must not reach the file, so the file moves to a higher one.
int descriptor_past_standard_ones(int descriptor) {
    std::vector<int> held;
    while (descriptor >= 0 && descriptor < first_free_descriptor) {
        held.push_back(descriptor);
        descriptor = _dup(descriptor);
    }
    const int error = errno;
    for (int standard : held) _close(standard);
    errno = error;
    return descriptor;
}

// The bytes as text mode writes them: every LF preceded by a CR.
std::string with_text_line_ends(const char* bytes, std::size_t length) {
    std::string text;
    text.reserve(length + length / 16);
    for (std::size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n') text += '\r';
        text += bytes[i];
    }
    return text;
}

// How many of the caller's bytes the first `written` bytes of their text form hold whole.
std::size_t bytes_taken(const char* bytes, std::size_t length, std::size_t written) {
    std::size_t taken = 0;
    std::size_t used = 0;
    for (; taken < length; ++taken) {
        const std::size_t size = bytes[taken] == '\n' ? 2 : 1;
        if (used + size > written) break;
        used += size;
    }
    return taken;
}

OVERLAPPED turn_position() {
    OVERLAPPED position{};
    position.OffsetHigh = turn_offset_high;
    return position;
}

void take_turn(HANDLE handle) {
    OVERLAPPED position = turn_position();
    // Where the file system has no locks the write goes ahead unguarded: a whole record, the
    // usual case, needs no cut-back.
    LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &position);
}

void end_turn(HANDLE handle) {
    OVERLAPPED position = turn_position();
    UnlockFileEx(handle, 0, 1, 0, &position);
}

bool cut_back(HANDLE handle, LARGE_INTEGER length) {
    return SetFilePointerEx(handle, length, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

AppendResult write_or_cut_back(HANDLE handle, const char* bytes, std::size_t length) {
    LARGE_INTEGER end{};
    if (GetFileSizeEx(handle, &end) == 0 || SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) == 0) {
        return {false, 0, errno_of(GetLastError()), 0};
    }
    const std::string text = with_text_line_ends(bytes, length);
    DWORD written = 0;
    const BOOL done = WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written,
                                nullptr);
    const DWORD error = done ? ERROR_SUCCESS : GetLastError();
    if (written == text.size()) return {true, length, 0, 0};
    if (written == 0 && !done) return {false, 0, errno_of(error), 0};
    const std::size_t taken = bytes_taken(bytes, length, written);
    if (!cut_back(handle, end)) return {false, taken, 0, errno_of(GetLastError())};
    return {false, taken, 0, 0};
}

}  // namespace

AppendFile open_append_file(const char* name) {
    // Shared with the other runs, which take turns on the lock for their writes.
    const HANDLE handle =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return {nullptr, is_directory(name) ? EISDIR : errno_of(error), false};
    }
    // A console, the NUL device, a pipe: a record there is swallowed or lost and none can be cut
    // back.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return {nullptr, 0, true};
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND);
    if (descriptor < 0) {
        const int error = errno;
        CloseHandle(handle);
        return {nullptr, error, false};
    }
    descriptor = descriptor_past_standard_ones(descriptor);
    if (descriptor < 0) return {nullptr, errno, false};
    std::FILE* file = _fdopen(descriptor, "a+");
    if (file == nullptr) {
        const int error = errno;
        _close(descriptor);
        return {nullptr, error, false};
    }
    // Unbuffered: append_whole writes through the handle, and nothing may wait in a buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return {file, 0, false};
}

AppendResult append_whole(std::FILE* file, const char* bytes, std::size_t length) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    take_turn(handle);
    const AppendResult result = write_or_cut_back(handle, bytes, length);
    end_turn(handle);
    return result;
}
