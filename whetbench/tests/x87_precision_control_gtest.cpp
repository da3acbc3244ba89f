// The x87 precision control as the program finds it: set to double (53-bit significand) before
// main in builds configured with KIT_X87_DOUBLE_PC, left at the runtime's extended precision in
// every other build.
#include <fpu_control.h>
#include <gtest/gtest.h>

namespace {

#if KIT_X87_DOUBLE_PC
constexpr fpu_control_t expected_precision = _FPU_DOUBLE;
constexpr bool precision_is_double = true;
#else
constexpr fpu_control_t expected_precision = _FPU_EXTENDED;
constexpr bool precision_is_double = false;
#endif

TEST(X87PrecisionControl, IsTheBuildsFromStartUpAndTheOtherFieldsAreTheRuntimes) {
    fpu_control_t word;
    _FPU_GETCW(word);
    EXPECT_EQ(word & _FPU_EXTENDED, expected_precision) << std::hex << word;
    // Exceptions masked, rounding to nearest, as the runtime set them.
    EXPECT_EQ(word & ~_FPU_EXTENDED, _FPU_DEFAULT & ~_FPU_EXTENDED) << std::hex << word;
}

TEST(X87PrecisionControl, X87AdditionsRoundToTheSignificandItSets) {
    // 1 + 2^-60 needs a 61-bit significand: a 64-bit one keeps it, a 53-bit one rounds it to 1.
    volatile long double one = 1.0L;
    volatile long double tiny = 0x1p-60L;
    const long double sum = one + tiny;
    EXPECT_EQ(sum == 1.0L, precision_is_double);
}

}  // namespace
