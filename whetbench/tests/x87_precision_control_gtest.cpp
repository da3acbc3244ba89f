// The x87 precision control as the program finds it: set to double (53-bit significand) before
// main in builds configured with KIT_X87_DOUBLE_PC, left at the runtime's extended precision in
// every other build.
// The control word is read from the floating-point environment the C library keeps (fegetenv),
// whose x87 control word both glibc and MinGW-w64 hold as __control_word, so that the same check
// holds on every operating system and runtime.
#include <gtest/gtest.h>

#include <cfenv>

namespace {

// The x87 control word's precision field (bits 8 and 9), and the rest as the runtimes of Linux
// and MinGW-w64 leave it: every exception masked, rounding to nearest.
// Precision field values: 0x300 extended (64-bit significand), 0x200 double (53-bit).
constexpr unsigned precision_field = 0x300;
constexpr unsigned runtime_other_fields = 0x07f;

#if KIT_X87_DOUBLE_PC
constexpr unsigned expected_precision = 0x200;
constexpr bool precision_is_double = true;
#else
constexpr unsigned expected_precision = 0x300;
constexpr bool precision_is_double = false;
#endif

unsigned control_word() {
    std::fenv_t environment{};
    if (std::fegetenv(&environment) != 0) ADD_FAILURE() << "fegetenv failed";
    return environment.__control_word;
}

TEST(X87PrecisionControl, IsTheBuildsFromStartUpAndTheOtherFieldsAreTheRuntimes) {
    const unsigned word = control_word();
    EXPECT_EQ(word & precision_field, expected_precision) << std::hex << word;
    EXPECT_EQ(word & ~precision_field, runtime_other_fields) << std::hex << word;
}

TEST(X87PrecisionControl, X87AdditionsRoundToTheSignificandItSets) {
    // 1 + 2^-60 needs a 61-bit significand: a 64-bit one keeps it, a 53-bit one rounds it to 1.
    volatile long double one = 1.0L;
    volatile long double tiny = 0x1p-60L;
    const long double sum = one + tiny;
    EXPECT_EQ(sum == 1.0L, precision_is_double);
}

}  // namespace
