/*
 * Times pix32_resize on a generated image and prints the mean time per call. test_all fills the
 * source buffer, has benchmark run test_1 and then prints the table. The timed function takes no
 * arguments, so the images pass through the global buffers. Results go to standard output,
 * progress lines and usage to standard error.
 */
#include "resize_benchmark.h"

#include <cstdio>

#include "clocks.h"
#include "console_text.h"
#include "pix32_resize.h"

std::uint32_t test_buf[test_src_width * test_src_height];
std::uint32_t test_buf2[test_dst_width * test_dst_height];

namespace {

// Generator state: x in word 0, y in word 1.
std::uint32_t XorShiftRand_seed_[2];

constexpr int results_size = 64;

struct TestResult {
    const char* name;  // null: entry not in use
    double seconds;    // mean seconds per call
};

void print_result_line(const TestResult& result) {
    std::printf(",%-21s ,", result.name);
    const double ms = result.seconds * 1000.0;
    // A run too short for the millisecond clock gives 0 and prints dashes. So does a count of 0
    // with no time elapsed: 0 / 0 is not a number and fails this comparison.
    if (ms > 0) {
        std::printf("%12.3f,", ms);
    } else {
        std::printf("%12s,", "---");
    }
    std::printf("\n");
}

}  // namespace

// Must run before XorShiftRand64, since a state of two zero words would yield nothing but zeros.
// Seed 0 gives x = 1 and y = 1812433255.
void XorShiftRand64_init(std::uint32_t seed) {
    const std::uint32_t x = (seed ^ (seed >> 30)) * 1812433253u + 1;
    const std::uint32_t y = (x ^ (x >> 30)) * 1812433253u + 2;
    XorShiftRand_seed_[0] = x;
    XorShiftRand_seed_[1] = y;
}

std::uint32_t XorShiftRand64() {
    const std::uint32_t x = XorShiftRand_seed_[0];
    const std::uint32_t y = XorShiftRand_seed_[1];
    const std::uint32_t t = x ^ (x << 10);
    // The newer word moves down and the older one survives only through t, so each call depends on
    // the two values before it.
    XorShiftRand_seed_[0] = y;
    XorShiftRand_seed_[1] = y ^ (y >> 10) ^ t ^ (t >> 13);
    return XorShiftRand_seed_[1];
}

void test_init1() {
    // The fixed seed gives each run the same image, which keeps timings comparable.
    XorShiftRand64_init(0);
    for (std::uint32_t& pixel : test_buf) pixel = XorShiftRand64();
}

void test_1() {
    pix32_resize(test_buf2, test_dst_width, test_dst_height, test_buf, test_src_width,
                 test_src_height);
}

double benchmark(void (*test)(), std::uint32_t count, std::uint32_t flags, const char* name) {
    const bool verbose = (flags & flag_verbose) != 0;
    if (verbose) {
        std::fflush(stdout);  // the header comes first in a joint log
        std::fprintf(stderr, "\t%s:start\n", name);
    }
    const std::uint32_t t0 = process_clock_ms();
    for (std::uint32_t i = 0; i < count; ++i) test();
    const std::uint32_t t1 = process_clock_ms();
    // Unsigned difference: a clock that wrapped between the readings still gives the distance.
    const double elapsed = static_cast<double>(static_cast<std::uint32_t>(t1 - t0));
    // Three calls in 1500 ms give 1500 / 3000 = 0.5 seconds per call; the verbose line shows that
    // in microseconds.
    const double seconds = elapsed / (static_cast<double>(count) * 1000.0);
    if (verbose) std::fprintf(stderr, "\t%s:end (%f)\n", name, seconds * 1000000.0);
    return seconds;
}

void test_all(std::uint32_t count, std::uint32_t flags, const char* name) {
    TestResult results[results_size] = {};
    if (name == nullptr) {
        // "\nTest measurement (average of N runs) (milliseconds)\n"
        console_printf(stdout,
                       "\n\x83\x65\x83\x58\x83\x67\x8C\x76\x91\xAA(%9d\x89\xF1\x8E\xC0\x8D\x73\x82"
                       "\xCC\x95\xBD\x8B\xCF) (\x83\x7E\x83\x8A\x95\x62)\n",
                       static_cast<int>(count));
        name = "test";
    }
    // Filling the image stays outside the timed part.
    test_init1();
    results[0] = {name, benchmark(test_1, count, flags, name)};
    for (const TestResult& result : results) {
        if (result.name != nullptr) print_result_line(result);
    }
}

int usage() {
    console_printf(
        stderr, "%s",
        "usage>test [-opts] file(s)\n"
        // "  Test routine.\n"
        "  \x83\x65\x83\x58\x83\x67\x83\x8B\x81\x5B\x83\x60\x83\x93.\n"
        // "  -cN   number of trials\n"
        "  -cN   \x8E\x8E\x8D\x73\x89\xF1\x90\x94\x82\xCC\x8E\x77\x92\xE8\n"
        // "  -v    more progress messages\n"
        "  -v    \x8C\x6F\x89\xDF\x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57\x82\xF0\x91\x9D"
        "\x82\xE2\x82\xB7\n");
    return 1;
}
