// Stand-in resize routines for whole-program tests that must know how many resizes a run did:
// each call is counted, and at exit the count goes to the file named by RESIZEBENCH_CALL_LOG,
// with "benchmark" when every call had the benchmark's arguments. A run without calls leaves
// the file untouched.
#include <cstdio>
#include <cstdlib>

#include "pix32_resize.h"
#include "resize_benchmark.h"

namespace {

unsigned long calls = 0;
bool all_benchmark_arguments = true;

void write_call_log() {
    const char* path = std::getenv("RESIZEBENCH_CALL_LOG");
    if (path == nullptr) return;
    std::FILE* log = std::fopen(path, "w");
    if (log == nullptr) return;
    std::fprintf(log, "%lu %s\n", calls, all_benchmark_arguments ? "benchmark" : "other");
    std::fclose(log);
}

void count_call(bool benchmark_arguments) {
    if (calls++ == 0) std::atexit(write_call_log);
    if (!benchmark_arguments) all_benchmark_arguments = false;
}

}  // namespace

void pix32_resize(std::uint32_t* dst, std::uint32_t Wd, std::uint32_t Hd, const std::uint32_t* src,
                  std::uint32_t Ws, std::uint32_t Hs) {
    count_call(dst == test_buf2 && Wd == 1920 && Hd == 1080 && src == test_buf && Ws == 640 &&
               Hs == 480);
}

void pix32_reducedsizeI(std::uint32_t*, std::uint32_t, std::uint32_t, const std::uint32_t*,
                        std::uint32_t, std::uint32_t) {
    count_call(false);
}
