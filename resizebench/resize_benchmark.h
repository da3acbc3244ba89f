// The resize benchmark: the test image and its generator, the timed loop and the report.
#pragma once

#include <cstdint>

constexpr std::uint32_t test_src_width = 640;
constexpr std::uint32_t test_src_height = 480;
constexpr std::uint32_t test_dst_width = 1920;
constexpr std::uint32_t test_dst_height = 1080;

// Source and destination images. External linkage, so that the writes of every timed call to
// test_buf2 are visible to the world and cannot be dropped.
extern std::uint32_t test_buf[test_src_width * test_src_height];
extern std::uint32_t test_buf2[test_dst_width * test_dst_height];

// Two-word xorshift generator (shift triple 10, 13, 10).
void XorShiftRand64_init(std::uint32_t seed);
std::uint32_t XorShiftRand64();

// Seeds the generator with 0 and fills test_buf in raster order, one full result per pixel.
void test_init1();

// The timed body: one enlargement of test_buf into test_buf2.
void test_1();

// Bit 0 of the flags word: progress messages on standard error.
constexpr std::uint32_t flag_verbose = 1;

// Runs the test function count times between two readings of the process clock; returns the
// mean seconds per call (0 when no tick elapsed).
double benchmark(void (*test)(), std::uint32_t count, std::uint32_t flags, const char* name);

// Header (when name is null, which also names the test "test"), fill, timing and table line.
void test_all(std::uint32_t count, std::uint32_t flags, const char* name);

// Writes the usage text to standard error; returns the exit status 1.
int usage();
