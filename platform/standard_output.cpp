#include "standard_output.h"

#include <cerrno>
#include <cstring>

bool output_written(std::FILE* out, const char* program) {
    errno = 0;
    const bool flushed = std::fflush(out) == 0;
    // errno names the reason only when this flush fails. A write that failed earlier dropped its
    // bytes from the buffer, so the flush may well succeed: the stream's error mark still tells.
    const int reason = errno;
    if (flushed && std::ferror(out) == 0) return true;
    std::fprintf(stderr, "%s: standard output could not be written: %s\n", program,
                 (!flushed && reason != 0) ? std::strerror(reason) : "write error");
    return false;
}

bool standard_output_written(const char* program) { return output_written(stdout, program); }
