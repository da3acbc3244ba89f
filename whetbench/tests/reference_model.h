// An independent model of the kernel's reference arithmetic (single precision throughout, the
// math-function expressions in double), for the tests that hold the kernel against it.
#pragma once

struct ModelRun {
    float check[9];  // check values by section; entry 0 unused
    float sum;       // Check: the sum in section order
};

// The check values of one kernel call of `passes` passes with loop_scale 100.
ModelRun model_whetstones(int passes);
