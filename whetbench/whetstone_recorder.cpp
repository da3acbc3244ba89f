#include "whetstone_recorder.h"

#include <cstdio>

#include "clocks.h"

float loop_time[section_count + 1];
float loop_mflops[section_count + 1];
float loop_mops[section_count + 1];
float results[section_count + 1];
char headings[section_count + 1][heading_length + 1];
float TimeUsed;
float Check;

#ifndef WHETBENCH_MS_MULTIPLY
#define WHETBENCH_MS_MULTIPLY 0
#endif

namespace {

// Builds configured with WHETBENCH_MS_MULTIPLY count the clock in milliseconds and convert them
// with one multiplication by the single-precision 0.001 (0.0010000000474974513), whose error
// shows in the seconds; the others divide the ticks by the clock's ticks per second.
constexpr bool seconds_by_multiplying_ms = WHETBENCH_MS_MULTIPLY != 0;
constexpr float seconds_per_ms = 0.001f;

}  // namespace

float what_time() {
    if constexpr (seconds_by_multiplying_ms) {
        return static_cast<float>(process_clock_ms()) * seconds_per_ms;
    } else {
        // The rate first, so that at the start of a section only the conversion follows the
        // reading.
        const auto ticks_per_second = static_cast<float>(process_clock_ticks_per_second());
        return static_cast<float>(process_clock_ticks()) / ticks_per_second;
    }
}

namespace {

float section_rate(float ops, float seconds) {
    // A clock that did not advance over the section gives no rate rather than a division by 0.
    if (seconds > 0.0f) return ops / (1000000.0f * seconds);
    return 0.0f;
}

void print_section_line(int section, int kind) {
    std::printf("%s %24.17f    ", headings[section], static_cast<double>(results[section]));
    if (kind == kind_mflops) {
        std::printf(" %9.3f          %9.3f\n", static_cast<double>(loop_mflops[section]),
                    static_cast<double>(loop_time[section]));
    } else {
        std::printf("           %9.3f%9.3f\n", static_cast<double>(loop_mops[section]),
                    static_cast<double>(loop_time[section]));
    }
    std::fflush(stdout);
}

}  // namespace

void pout(const char* title, float ops, int kind, float check_value, float seconds,
          int calibration_run, int section) {
    loop_time[section] = seconds;
    Check = Check + check_value;
    std::snprintf(headings[section], sizeof headings[section], "%s", title);
    TimeUsed = TimeUsed + seconds;
    if (calibration_run == first_calibration_run) results[section] = check_value;
    if (calibration_run != measured_run) return;

    const float rate = section_rate(ops, seconds);
    if (kind == kind_mflops) {
        loop_mops[section] = mflops_marker;
        loop_mflops[section] = rate;
    } else {
        loop_mops[section] = rate;
        loop_mflops[section] = 0.0f;
    }
    print_section_line(section, kind);
}
