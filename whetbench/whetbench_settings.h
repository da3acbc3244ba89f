// What a build of whetbench is: set when it is built (see CMakeLists.txt), printed in the report
// and written into every record.
#pragma once

extern const char compiler_label[];
extern const char options_label[];
// The address printed after "or to " in the closing text.
extern const char contact_address[];
// Seconds of section time that the measured run aims at; 100 in every build a user gets.
extern const int target_seconds;
// A calibration attempt whose section time exceeds this ends the calibration; 2 seconds in every
// build a user gets, shorter only in the test build whetbench_short.
extern const float calibration_seconds;
