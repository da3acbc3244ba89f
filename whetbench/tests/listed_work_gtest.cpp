// The listed work of every timed section is in the machine code of this build: the kernel is
// run under callgrind for one and for three passes, cut at the clock readings, and each
// section's executed operations per iteration are at least those its statements list.
// Values kept in registers and exact rewrites are the compiler's to make; a composed, merged or
// dropped statement shows as a missing operation. Where a barrier keeps the work for one
// compiler only (N7), the count is also bounded above, so that a barrier another compiler does
// not need shows as work the source does not list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "listed_work.h"

namespace {

struct Operation {
    const char* statement;  // what goes missing when the count falls short
    std::vector<std::string> mnemonics;
    std::vector<std::string> calls;  // call targets counted with the mnemonics
    double at_least;                 // per unit of the section
    double at_most = 0;              // per unit, when bounded: less than one more than this
};

struct Section {
    int number;
    const char* title;
    double units_per_pass;  // with loop_scale 100
    const char* unit;
    std::vector<Operation> operations;
};

const std::vector<std::string> float_mul_div = {"mulss", "divss"};
const std::vector<std::string> float_add_sub = {"addss", "subss"};

const Section sections[] = {
    {1,
     "N1 floating point",
     12000,
     "iteration",
     {{"e[0] .. e[3] = (...) * t: one multiplication each", {"mulss"}, {}, 4},
      {"e[0] .. e[3] = (...) * t: three additions or subtractions each", float_add_sub, {}, 12}}},
    {2,
     "N2 floating point",
     1400,
     "call of pa",
     {{"pa: six times e[0] .. e[2] = (...) * t and e[3] = (...) / t2", float_mul_div, {}, 24},
      {"pa: six times three additions or subtractions in each of the four statements",
       float_add_sub,
       {},
       72}}},
    {3,
     "N3 if then else",
     34500,
     "iteration",
     {{"the three conditional assignments of j, a comparison each", {"cmp", "test"}, {}, 3}}},
    {4,
     "N4 fixed point",
     21000,
     "iteration",
     {{"j = j * (k - j) * (l - k), l = (l - k) * (k + j), e[k - 2] = j * k * l", {"imul"}, {}, 5},
      {"e[l - 2] = j + k + l and e[k - 2] = j * k * l: the conversions to float",
       {"cvtsi2ss"},
       {},
       2}}},
    {5,
     "N5 sin,cos etc.",
     3199,
     "iteration",
     {{"x = t * atan(...) and y = t * atan(...)", {}, {"atan"}, 2},
      {"sin(x) and sin(y)", {}, {"sin", "sincos"}, 2},
      {"cos(x), cos(x + y), cos(x - y) and the same in y", {}, {"cos", "sincos"}, 6}}},
    {6,
     "N6 floating point",
     89900,
     "call of p3",
     {{"p3: x = t * (x + y), y = t1 * (x + y), z = (x + y) / t2", float_mul_div, {}, 3},
      {"p3: the three sums x + y", {"addss"}, {}, 3}}},
    {7,
     "N7 assignments",
     61600,
     "call of po",
     {{"po: e[j] = e[k]; e[k] = e[l]; e[l] = e[j]", {"movaps", "movss", "mov"}, {}, 2, 3}}},
    {8,
     "N8 exp,sqrt etc.",
     9300,
     "iteration",
     {{"x = sqrt(exp(log(x) / t1)): log", {}, {"log"}, 1},
      {"x = sqrt(exp(log(x) / t1)): exp", {}, {"exp"}, 1},
      {"x = sqrt(exp(log(x) / t1)): sqrt", {"sqrtsd"}, {"sqrt"}, 1}}},
};

// The span of section s lies between the clock readings 2s - 1 and 2s.
const ExecutedWork& timed_span(const SpannedRun& run, int section) {
    return run.spans.at(static_cast<std::size_t>(2 * section - 1));
}

TEST(WhetstoneListedWork, EverySectionExecutesItsListedOperationsInEveryIteration) {
    const SpannedRun one = run_spanned(WHETBENCH_WORK_PROBE, {{"1"}, {}}, "what_time*");
    ASSERT_EQ(one.error, "");
    const SpannedRun three = run_spanned(WHETBENCH_WORK_PROBE, {{"3"}, {}}, "what_time*");
    ASSERT_EQ(three.error, "");
    ASSERT_GE(one.spans.size(), 16u);
    ASSERT_GE(three.spans.size(), 16u);
    for (const Section& section : sections) {
        const ExecutedWork& first = timed_span(one, section.number);
        const ExecutedWork& later = timed_span(three, section.number);
        for (const Operation& operation : section.operations) {
            const double per_unit_of_work =
                per_unit(later.of(operation.mnemonics) + later.calls_to(operation.calls),
                         first.of(operation.mnemonics) + first.calls_to(operation.calls),
                         2 * section.units_per_pass);
            std::printf("%s: %s: %.2f per %s\n", section.title, operation.statement,
                        per_unit_of_work, section.unit);
            EXPECT_GE(per_unit_of_work, operation.at_least)
                << section.title << ": " << operation.statement << ": " << per_unit_of_work
                << " per " << section.unit << ", at least " << operation.at_least
                << " listed; the optimiser dropped or composed this work";
            if (operation.at_most > 0) {
                EXPECT_LT(per_unit_of_work, operation.at_most + 1)
                    << section.title << ": " << operation.statement << ": " << per_unit_of_work
                    << " per " << section.unit << ", at most " << operation.at_most
                    << " listed; a barrier this compiler does not need costs work here";
            }
        }
    }
}

}  // namespace
