#include "whetstone_kernel.h"

#include <cmath>

#include "whetstone_recorder.h"

namespace {

// Every start value is read through a volatile object, before the section's clock starts: an
// optimiser that saw the constants could run a section at compile time (N3, N4 and N7 reach
// fixed points at once, N1 and N6 start from constants).
volatile const float start_t0 = 0.49999975f;  // bit pattern 3EFFFFF8
volatile const float start_t1 = 0.50000025f;  // bit pattern 3F000004, exactly 1 - t0
volatile const float start_t2 = 2.0f;
volatile const float n1_start_e[4] = {1.0f, -1.0f, -1.0f, -1.0f};
volatile const int n3_start_j = 1;
volatile const int n4_start_jkl[3] = {1, 2, 3};
volatile const float n5_start_xy = 0.5f;
volatile const float n6_start_xyz = 1.0f;
volatile const std::int32_t n7_start_jkl[3] = {0, 1, 2};
volatile const float n7_start_e[3] = {1.0f, 2.0f, 3.0f};
volatile const float n8_start_x = 0.75f;

// An empty statement that the optimiser must assume reads and changes the value: it keeps the
// compiler from composing several loop iterations into one (clang folds eight N3 iterations into
// a single compare). It adds no instruction.
void opaque(int& value) { asm volatile("" : "+r"(value)); }

// N1 runs its per-pass count this many times over and is charged a tenth of its time.
constexpr std::int32_t n1_repeat = 10;

// The subtraction is in double and exact; the passes alternate between t0 and t1.
float flip(float t) { return static_cast<float>(1.0 - static_cast<double>(t)); }

float ops_of(std::int32_t ops_per_pass, std::int32_t passes) {
    return static_cast<float>(ops_per_pass) * static_cast<float>(passes);
}

void n1_array_elements(float* e, std::int32_t passes, std::int32_t n1, float t0,
                       int calibration_run) {
    for (int i = 0; i < 4; i++) e[i] = n1_start_e[i];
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
    int j = n3_start_j;
    const float start = what_time();
    for (std::int32_t pass = 0; pass < passes; pass++) {
        for (std::int32_t i = 0; i < n3; i++) {
            j = (j == 1) ? 2 : 3;
            j = (j > 2) ? 0 : 1;
            j = (j < 1) ? 1 : 0;
            opaque(j);
        }
    }
    const float seconds = what_time() - start;
    pout("N3 if then else  ", ops_of(3 * n3, passes), kind_mops, static_cast<float>(j), seconds,
         calibration_run, 3);
}

void n4_integer_arithmetic(float* e, std::int32_t passes, std::int32_t n4, int calibration_run) {
    int j = n4_start_jkl[0];
    int k = n4_start_jkl[1];
    int l = n4_start_jkl[2];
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
    float x = n5_start_xy;
    float y = n5_start_xy;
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
    float x = n6_start_xyz;
    float y = n6_start_xyz;
    float z = n6_start_xyz;
    const float start = what_time();
    for (std::int32_t pass = 0; pass < passes; pass++) {
        for (std::int32_t i = 0; i < n6; i++) p3(&x, &y, &z, t0, t1, t2);
    }
    const float seconds = what_time() - start;
    pout("N6 floating point", ops_of(6 * n6, passes), kind_mflops, z, seconds, calibration_run, 6);
}

void n7_array_references(float* e, std::int32_t passes, std::int32_t n7, int calibration_run) {
    const std::int32_t j = n7_start_jkl[0];
    const std::int32_t k = n7_start_jkl[1];
    const std::int32_t l = n7_start_jkl[2];
    for (int i = 0; i < 3; i++) e[i] = n7_start_e[i];
    const float start = what_time();
    for (std::int32_t pass = 0; pass < passes; pass++) {
        for (std::int32_t i = 0; i < n7; i++) po(e, j, k, l);
    }
    const float seconds = what_time() - start;
    pout("N7 assignments   ", ops_of(3 * n7, passes), kind_mops, e[2], seconds, calibration_run, 7);
}

void n8_standard_functions(std::int32_t passes, std::int32_t n8, float t1, int calibration_run) {
    float x = n8_start_x;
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
    const float t0 = start_t0;
    const float t1 = start_t1;
    const float t2 = start_t2;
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
