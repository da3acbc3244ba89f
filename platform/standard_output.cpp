#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool standard_output_written(const char* program) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    // A failed write keeps its bytes buffered, so the flush fails again and errno names why; the
    // error mark alone is all that is left when an earlier write lost nothing buffered.
    const int reason = errno;
    if (flushed && std::ferror(stdout) == 0) return true;
    std::fprintf(stderr, "%s: standard output could not be written: %s\n", program,
                 (!flushed && reason != 0) ? std::strerror(reason) : "write error");
    return false;
}
