#include "whetstone_kernel.h"

#include <cmath>

#include "whetstone_recorder.h"

namespace {

// An empty statement that the optimiser must assume reads and changes the value; it adds no
// instruction. Each use below says what the optimiser would drop without it.
void opaque(int& value) { asm volatile("" : "+r"(value)); }

// The same for a float, on a copy: a barrier on the array element itself keeps GCC from holding
// the array in registers.
void opaque(float& value) {
    float copy = value;
#if defined(__SSE_MATH__)
    asm volatile("" : "+x"(copy));
#else
    asm volatile("" : "+t"(copy));
#endif
    value = copy;
}

// clang sees that two calls of po swap e[1] and e[2] and back, and merges N7's calls, an identity
// eight at a time, into nothing; GCC keeps the moves as written, and a barrier would cost it one
// register move more per call.
#if defined(__clang__)
constexpr bool n7_needs_barrier = true;
#else
constexpr bool n7_needs_barrier = false;
#endif

// N1 runs its per-pass count this many times over and is charged a tenth of its time.
constexpr std::int32_t n1_repeat = 10;

// The subtraction is in double and exact; the passes alternate between t0 and t1.
float flip(float t) { return static_cast<float>(1.0 - static_cast<double>(t)); }

float ops_of(std::int32_t ops_per_pass, std::int32_t passes) {
    return static_cast<float>(ops_per_pass) * static_cast<float>(passes);
}

void n1_array_elements(float* e, std::int32_t passes, std::int32_t n1, float t0,
                       int calibration_run) {
    e[0] = 1.0f;
    e[1] = -1.0f;
    e[2] = -1.0f;
    e[3] = -1.0f;
    float t = t0;
    const float start = what_time();
    for (std::int32_t pass = 0; pass < passes; pass++) {
        for (std::int32_t i = 0; i < n1 * n1_repeat; i++) {
            e[0] = (e[0] + e[1] + e[2] - e[3]) * t;
            e[1] = (e[0] + e[1] - e[2] + e[3]) * t;
            e[2] = (e[0] - e[1] + e[2] + e[3]) * t;
            e[3] = (-e[0] + e[1] + e[2] + e[3]) * t;
        }
        t = flip(t);
    }
    const float seconds = (what_time() - start) / static_cast<float>(n1_repeat);
    pout("N1 floating point", ops_of(16 * n1, passes), kind_mflops, e[3], seconds, calibration_run,
         1);
}

void n2_array_as_parameter(float* e, std::int32_t passes, std::int32_t n2, float t0, float t2,
                           int calibration_run) {
    float t = t0;
    const float start = what_time();
    for (std::int32_t pass = 0; pass < passes; pass++) {
        for (std::int32_t i = 0; i < n2; i++) pa(e, t, t2);
        t = flip(t);
    }
    const float seconds = what_time() - start;
    pout("N2 floating point", ops_of(96 * n2, passes), kind_mflops, e[3], seconds, calibration_run,
         2);
}

void n3_conditional_jumps(std::int32_t passes, std::int32_t n3, int calibration_run) {
    int j = 1;
    const float start = what_time();
    for (std::int32_t pass = 0; pass < passes; pass++) {
        for (std::int32_t i = 0; i < n3; i++) {
            // A barrier after each statement: otherwise GCC and clang compose neighbouring
            // statements, and all three into one j = (j != 1).
            j = (j == 1) ? 2 : 3;
            opaque(j);
            j = (j > 2) ? 0 : 1;
            opaque(j);
            j = (j < 1) ? 1 : 0;
            opaque(j);
        }
    }
    const float seconds = what_time() - start;
    pout("N3 if then else  ", ops_of(3 * n3, passes), kind_mops, static_cast<float>(j), seconds,
         calibration_run, 3);
}

void n4_integer_arithmetic(float* e, std::int32_t passes, std::int32_t n4, int calibration_run) {
    int j = 1;
    int k = 2;
    int l = 3;
    opaque(j);  // from known start values the loop would run at compile time and vanish
    const float start = what_time();
    for (std::int32_t pass = 0; pass < passes; pass++) {
        for (std::int32_t i = 0; i < n4; i++) {
            j = j * (k - j) * (l - k);
            k = l * k - (l - j) * k;
            l = (l - k) * (k + j);
            e[l - 2] = static_cast<float>(j + k + l);
            e[k - 2] = static_cast<float>(j * k * l);
        }
    }
    const float seconds = what_time() - start;
    const float x = e[0] + e[1];
    pout("N4 fixed point   ", ops_of(15 * n4, passes), kind_mops, x, seconds, calibration_run, 4);
}

// The math functions are the double-precision ones: each float operand is widened where it
// meets a double, and the result is rounded to float only where it is stored.
void n5_trigonometric(std::int32_t passes, std::int32_t n5, float t0, float t2,
                      int calibration_run) {
    float x = 0.5f;
    float y = 0.5f;
    float t = t0;
    const float start = what_time();
    for (std::int32_t pass = 0; pass < passes; pass++) {
        for (std::int32_t i = 1; i < n5; i++) {
            x = static_cast<float>(t * std::atan(t2 * std::sin(static_cast<double>(x)) *
                                                 std::cos(static_cast<double>(x)) /
                                                 (std::cos(static_cast<double>(x + y)) +
                                                  std::cos(static_cast<double>(x - y)) - 1.0)));
            y = static_cast<float>(t * std::atan(t2 * std::sin(static_cast<double>(y)) *
                                                 std::cos(static_cast<double>(y)) /
                                                 (std::cos(static_cast<double>(x + y)) +
                                                  std::cos(static_cast<double>(x - y)) - 1.0)));
        }
        t = flip(t);
    }
    const float seconds = what_time() - start;
    pout("N5 sin,cos etc.  ", ops_of(26 * n5, passes), kind_mops, y, seconds, calibration_run, 5);
}

void n6_procedure_calls(std::int32_t passes, std::int32_t n6, float t0, float t1, float t2,
                        int calibration_run) {
    float x = 1.0f;
    float y = 1.0f;
    float z = 1.0f;
    const float start = what_time();
    for (std::int32_t pass = 0; pass < passes; pass++) {
        for (std::int32_t i = 0; i < n6; i++) p3(&x, &y, &z, t0, t1, t2);
    }
    const float seconds = what_time() - start;
    pout("N6 floating point", ops_of(6 * n6, passes), kind_mflops, z, seconds, calibration_run, 6);
}

void n7_array_references(float* e, std::int32_t passes, std::int32_t n7, int calibration_run) {
    const std::int32_t j = 0;
    const std::int32_t k = 1;
    const std::int32_t l = 2;
    e[0] = 1.0f;
    e[1] = 2.0f;
    e[2] = 3.0f;
    const float start = what_time();
    for (std::int32_t pass = 0; pass < passes; pass++) {
        for (std::int32_t i = 0; i < n7; i++) {
            po(e, j, k, l);
            if constexpr (n7_needs_barrier) opaque(e[2]);
        }
    }
    const float seconds = what_time() - start;
    pout("N7 assignments   ", ops_of(3 * n7, passes), kind_mops, e[2], seconds, calibration_run, 7);
}

void n8_standard_functions(std::int32_t passes, std::int32_t n8, float t1, int calibration_run) {
    float x = 0.75f;
    const float start = what_time();
    for (std::int32_t pass = 0; pass < passes; pass++) {
        for (std::int32_t i = 0; i < n8; i++) {
            x = static_cast<float>(std::sqrt(std::exp(std::log(static_cast<double>(x)) / t1)));
        }
    }
    const float seconds = what_time() - start;
    pout("N8 exp,sqrt etc. ", ops_of(4 * n8, passes), kind_mops, x, seconds, calibration_run, 8);
}

}  // namespace

void pa(float* e, float t, float t2) {
    for (int j = 0; j < 6; j++) {
        e[0] = (e[0] + e[1] + e[2] - e[3]) * t;
        e[1] = (e[0] + e[1] - e[2] + e[3]) * t;
        e[2] = (e[0] - e[1] + e[2] + e[3]) * t;
        e[3] = (-e[0] + e[1] + e[2] + e[3]) / t2;
    }
}

void p3(float* x, float* y, float* z, float t, float t1, float t2) {
    *x = *y;
    *y = *z;
    *x = t * (*x + *y);
    *y = t1 * (*x + *y);
    *z = (*x + *y) / t2;
}

void po(float* e, std::int32_t j, std::int32_t k, std::int32_t l) {
    e[j] = e[k];
    e[k] = e[l];
    e[l] = e[j];
}

void whetstones(std::int32_t passes, std::int32_t loop_scale, int calibration_run) {
    Check = 0.0f;
    const float t0 = 0.49999975f;  // bit pattern 3EFFFFF8
    const float t1 = 0.50000025f;  // bit pattern 3F000004, exactly 1 - t0
    const float t2 = 2.0f;
    float e[4];
    n1_array_elements(e, passes, 12 * loop_scale, t0, calibration_run);
    n2_array_as_parameter(e, passes, 14 * loop_scale, t0, t2, calibration_run);
    n3_conditional_jumps(passes, 345 * loop_scale, calibration_run);
    n4_integer_arithmetic(e, passes, 210 * loop_scale, calibration_run);
    n5_trigonometric(passes, 32 * loop_scale, t0, t2, calibration_run);
    n6_procedure_calls(passes, 899 * loop_scale, t0, t1, t2, calibration_run);
    n7_array_references(e, passes, 616 * loop_scale, calibration_run);
    n8_standard_functions(passes, 93 * loop_scale, t1, calibration_run);
}
