// The measured floating-point work: eight timed sections N1 to N8 in single precision.
#pragma once

#include <cstdint>

// Runs every section for `passes` passes and hands each section's figures to pout.
// calibration_run: 1 for the first calibration attempt, 2 and up for later ones, 0 for the
// measured run. The driver always passes loop_scale 100.
void whetstones(std::int32_t passes, std::int32_t loop_scale, int calibration_run);

void pa(float* e, float t, float t2);
void p3(float* x, float* y, float* z, float t, float t1, float t2);
void po(float* e, std::int32_t j, std::int32_t k, std::int32_t l);
