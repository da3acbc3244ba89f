// The per-section recorder of the floating-point kernel: the program-wide tables that every
// kernel call fills, the clock reader, and `pout`, which records one section and, in the
// measured run, prints its line of the console table.
#pragma once

// Section numbers run from 1 to 8; entry 0 of every table is never used.
inline constexpr int section_count = 8;
inline constexpr int heading_length = 17;

// Marker in loop_mops for a section whose rate is MFLOPS.
inline constexpr float mflops_marker = 99999.0f;

// Values of `calibration_run`: the first calibration attempt records the check values; the
// measured run records the rates and prints the table.
inline constexpr int first_calibration_run = 1;
inline constexpr int measured_run = 0;

// Figure kinds handed to pout.
inline constexpr int kind_mflops = 1;
inline constexpr int kind_mops = 2;

extern float loop_time[section_count + 1];
extern float loop_mflops[section_count + 1];
extern float loop_mops[section_count + 1];
extern float results[section_count + 1];
extern char headings[section_count + 1][heading_length + 1];
extern float TimeUsed;
extern float Check;

// The process clock in seconds.
float what_time();

void pout(const char* title, float ops, int kind, float check_value, float seconds,
          int calibration_run, int section);
