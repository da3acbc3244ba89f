// resizebench: times the enlargement of a 640x480 image of 32-bit pixels to 1920x1080.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "resize_benchmark.h"
#include "standard_output.h"

namespace {

constexpr long max_count = 2147483647;

// A count written as a negative number would wrap to billions of calls, and one above the
// signed range would print as negative in the header: refuse both rather than run for days.
int count_out_of_range(const char* argument) {
    std::fprintf(stderr, "resizebench: %s: the count must lie between 0 and %ld\n", argument,
                 max_count);
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::uint32_t count = 1;
    std::uint32_t flags = 0;
    const char* name = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') continue;  // file names are accepted and ignored
        switch (argument[1]) {
            case 'v':
                flags = flag_verbose;
                break;
            case 'c': {
                errno = 0;
                const long value = std::strtol(argument + 2, nullptr, 0);
                if (errno == ERANGE || value < 0 || value > max_count) {
                    return count_out_of_range(argument);
                }
                count = value == 0 ? 1 : static_cast<std::uint32_t>(value);
                break;
            }
            case 't':
                name = argument + 2;
                break;
            default:
                return usage();
        }
    }
    test_all(count, flags, name);
    return standard_output_written("resizebench") ? 0 : exit_output_lost;
}
