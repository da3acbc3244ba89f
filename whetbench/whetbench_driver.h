// The run driver: run mode, calibration of the pass count, the measured run and the console
// report up to the MWIPS line; then the results file takes over.
#pragma once

#include <cstdint>

// Exit statuses of whetbench.
inline constexpr int exit_complete = 0;
inline constexpr int exit_no_results_file = 1;
inline constexpr int exit_record_not_written = 2;
inline constexpr int exit_wrong_answer = 3;
// And exit_output_lost (4, standard_output.h): standard output could not be written.

inline constexpr std::int32_t loop_scale = 100;

// MWIPS rating of the measured run, also written into the record.
extern float mwips;

// 0 (unattended) when the first argument starts with N or n, else 1.
int interactive_mode(int argc, const char* const* argv);

// A calibration attempt ends the calibration when its section time exceeds calibration_seconds
// (2 seconds in every build a user gets).
bool calibration_done(float time_used);

// Passes of the measured run from the passes and section time of the last calibration attempt:
// the target scaled by the time taken, truncated, at least 1, at most the largest int32.
std::int32_t measured_passes(int target, std::int32_t passes, float time_used);

float mwips_rating(std::int32_t passes, float time_used);

// The whole program; returns the exit status.
int run_whetbench(int argc, const char* const* argv);
