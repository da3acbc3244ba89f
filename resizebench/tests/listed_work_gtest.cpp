// The listed per-pixel work of the timed enlargement is in the machine code of this build:
// resizebench is run under callgrind for one call, cut at its clock readings, and every
// destination pixel executes at least the operations its sample lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "listed_work.h"

namespace {

struct Listed {
    const char* statement;
    std::vector<std::string> mnemonics;
    double per_pixel;
};

// A packed operation on two doubles does the work of two: its mnemonic is listed twice.
const Listed listed_work[] = {
    {"u = x * rx - 0.5, w00 .. w11 = gx * gy .. fx * fy, and the four products of each "
     "channel's sum",
     {"mulsd", "mulpd", "mulpd"},
     21},
    {"the three additions of each channel's weighted sum, and fx, gx",
     {"addsd", "subsd", "addpd", "addpd", "subpd", "subpd"},
     14},
    {"x0 = trunc(u) and the four channel results trunc(s_k)", {"cvttsd2si"}, 5},
};

TEST(ResizeListedWork, EveryDestinationPixelExecutesItsListedSample) {
    const SpannedRun run = run_spanned(RESIZEBENCH_PROGRAM, {{"-c1"}, {}}, "process_clock_ms*");
    ASSERT_EQ(run.error, "");
    ASSERT_GE(run.spans.size(), 2u);
    const ExecutedWork& timed = run.spans[1];
    const double pixels = 1920.0 * 1080.0;
    for (const Listed& listed : listed_work) {
        const double per_pixel = per_unit(timed.of(listed.mnemonics), 0, pixels);
        std::printf("%s: %.2f per pixel\n", listed.statement, per_pixel);
        // Half an operation of slack: edge pixels may skip one, a lost statement costs one
        // in every pixel.
        EXPECT_GE(per_pixel, listed.per_pixel - 0.5)
            << listed.statement << ": " << per_pixel << " per destination pixel, "
            << listed.per_pixel << " listed; the optimiser dropped or shared this work";
    }
}

}  // namespace
