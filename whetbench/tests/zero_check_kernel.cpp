// A stand-in for the kernel, linked in its place by tests of the driver: it does no work and
// finds every check value 0, so that a wrong answer, and calibrations far too long for the
// real kernel, can be run through the whole program in milliseconds. It reads the clock and
// records each section as the real kernel does.
#include "whetstone_kernel.h"
#include "whetstone_recorder.h"
#include "section_titles.h"

void whetstones(std::int32_t passes, std::int32_t loop_scale, int calibration_run) {
    Check = 0.0f;
    for (int section = 1; section <= section_count; section++) {
        const float start = what_time();
        const float seconds = what_time() - start;
        const int kind = (section == 1 || section == 2 || section == 6) ? kind_mflops : kind_mops;
        const float ops = static_cast<float>(loop_scale) * static_cast<float>(passes);
        pout(section_titles[section], ops, kind, 0.0f, seconds, calibration_run, section);
    }
}
