// A stand-in for a kit program whose counted work is known from its machine code: it reads its
// clock, runs a loop of a fixed body N times, and reads its clock again.
#include <cstdio>
#include <cstdlib>

[[gnu::noinline]] long stand_in_clock() {
    static long ticks = 0;
    return ++ticks;
}

[[gnu::noinline]] unsigned stand_in_work(unsigned n, unsigned x) {
    // One body per iteration, as the test reads it from the disassembly.
#if defined(__clang__)
#pragma nounroll
#else
#pragma GCC unroll 1
#endif
    for (unsigned i = 0; i < n; ++i) {
        x = x * 3u + i;
        asm volatile("" : "+r"(x));  // no closed form: the loop stays a loop
    }
    return x;
}

int main(int argc, char** argv) {
    const unsigned n = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 0;
    const long start = stand_in_clock();
    const unsigned x = stand_in_work(n, 1);
    const long end = stand_in_clock();
    std::printf("%u %ld\n", x, end - start);
    return 0;
}
