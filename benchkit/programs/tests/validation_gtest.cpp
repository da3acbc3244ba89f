// Validation on the programs' real outputs, untouched and tampered with.
#include <gtest/gtest.h>

#include <ostream>

#include "programs/programs.h"
#include "test_data.h"

using namespace benchkit;

namespace {

// Parses and validates in one step. The counts 200000000 and 10 are those the stored outputs show,
// so a tampered count no longer agrees with the one given. A name that matches none of the first
// three is read as resizebench.
std::vector<Failure> validate(const std::string& program, const std::string& out) {
    if (program == "whetbench") return validate_whetbench(parse_whetbench(out));
    if (program == "dhrybench") return validate_dhrybench(parse_dhrybench(out), 200000000);
    if (program == "sortbench") return validate_sortbench(parse_sortbench(out));
    return validate_resizebench(parse_resizebench(out), 10);
}

// Joins the failures into one line each, so that a failed assertion shows what was reported and
// not just how many there were.
std::string all_reasons(const std::vector<Failure>& failures) {
    std::string text;
    for (const auto& f : failures) text += f.check + ": " + f.reason + "\n";
    return text;
}

}  // namespace

TEST(Validation, RealOutputsPass) {
    for (const auto& [program, file] :
         std::vector<std::pair<std::string, std::string>>{{"whetbench", "whetbench.stdout"},
                                                          {"whetbench", "whetbench_short.stdout"},
                                                          {"dhrybench", "dhrybench.stdout"},
                                                          {"sortbench", "sortbench.stdout"},
                                                          {"resizebench", "resizebench.stdout"}}) {
        // whetbench comes twice in the list, so the trace names the file rather than the program.
        SCOPED_TRACE(file);
        const auto failures = validate(program, real_output(file));
        EXPECT_TRUE(failures.empty()) << all_reasons(failures);
    }
}

// One edit of a real output and the single failure it must cause: the text from in file becomes
// to, and the result is validated as program's output.
struct Tampering {
    const char* name;
    const char* program;
    const char* file;
    const char* from;
    const char* to;
    const char* check;   // the failure expected
    const char* reason;  // a part of its reason
};

// googletest finds this overload through the parameter's type and prints the name in its messages,
// where it would otherwise dump the struct's bytes.
void PrintTo(const Tampering& t, std::ostream* out) { *out << t.name; }

// Carries no state of its own; it only gives TEST_P its parameter type.
class TamperedOutput : public testing::TestWithParam<Tampering> {};

TEST_P(TamperedOutput, FailsWithAClearReason) {
    const Tampering& t = GetParam();
    const auto failures = validate(t.program, tampered(real_output(t.file), t.from, t.to));
    // Exactly one failure is required, so an edit that sets off a second check fails the test too.
    // The assertion also stops the test before failures[0] is read from an empty list.
    ASSERT_EQ(failures.size(), 1u) << all_reasons(failures);
    EXPECT_EQ(failures[0].program, t.program);
    EXPECT_EQ(failures[0].check, t.check);
    // The reason is searched for a part only, which lets the cases leave out wording that does not
    // matter to them.
    EXPECT_NE(failures[0].reason.find(t.reason), std::string::npos) << failures[0].reason;
}

// Each edit is shaped to reach one check. "N7 assignments " becomes "N7 assignment  " with the
// same length, so the columns stay in place, the line still reads as section N7, and only its
// title is wrong. The lambda at the end makes the case names into test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Validation, TamperedOutput,
    testing::Values(
        Tampering{"ChangedShouldBe", "dhrybench", "dhrybench.stdout",
                  "  Int_Comp:          17\n        should be:   17",
                  "  Int_Comp:          17\n        should be:   71", "should_be",
                  "Ptr_Glob->Int_Comp is \"17\", should be \"71\""},
        Tampering{"ChangedValue", "dhrybench", "dhrybench.stdout",
                  "Str_2_Loc:           DHRYSTONE PROGRAM, 2'ND",
                  "Str_2_Loc:           DHRYSTONE PROGRAM, 3'RD", "should_be",
                  "Str_2_Loc is \"DHRYSTONE PROGRAM, 3'RD STRING\""},
        Tampering{"ArrayCellNotCountPlusTen", "dhrybench", "dhrybench.stdout",
                  "Arr_2_Glob[8][7]:    200000010", "Arr_2_Glob[8][7]:    200000011", "should_be",
                  "Arr_2_Glob[8][7] is 200000011, should be Number_Of_Runs + 10 = 200000010"},
        Tampering{
            "PointersDiffer", "dhrybench", "dhrybench.stdout",
            "Next_Ptr_Glob->\n  Ptr_Comp:          ", "Next_Ptr_Glob->\n  Ptr_Comp:          9",
            "should_be", "should be the same as Ptr_Glob->Ptr_Comp"},
        Tampering{"DhryRunCountNotGiven", "dhrybench", "dhrybench.stdout",
                  "Execution starts, 200000000 runs", "Execution starts, 200000001 runs",
                  "run_count", "dhrybench ran 200000001 runs, given 200000000"},
        Tampering{"TooShort", "dhrybench", "dhrybench.stdout", "Microseconds for one run",
                  "Measured time too small to obtain meaningful results\nMicroseconds for one run",
                  "run_count", "under 2000 ms"},
        Tampering{"WrongAnswer", "whetbench", "whetbench.stdout", "\n\nA new results file",
                  "\n\nWrong answer  \nA new results file", "wrong_answer", "Wrong answer"},
        Tampering{"ExactSectionChanged", "whetbench", "whetbench.stdout", "12.00000000000000000",
                  "12.00000100000000000", "result",
                  "N4 Result is 12.00000100000000000, must be exactly 12"},
        Tampering{"SectionOffTheReference", "whetbench", "whetbench.stdout",
                  "N5 sin,cos etc.        0.4991", "N5 sin,cos etc.        0.4981", "result",
                  "N5 Result is 0.4981"},
        Tampering{"SectionMissing", "whetbench", "whetbench.stdout", "N7 assignments ",
                  "N7 assignment  ", "format", "section N7 is titled \"N7 assignment\""},
        Tampering{"OrderErrorLine", "sortbench", "sortbench.stdout", "\n*** ",
                  "\ncomb sort          : <3> [7] : error 12,11\n\n*** ", "sort_errors",
                  "sortbench printed: comb sort          : <3> [7] : error 12,11"},
        Tampering{"TooManyErrors", "sortbench", "sortbench.stdout", "\n*** ",
                  "\ntoo many errors.\n\n*** ", "sort_errors", "too many errors."},
        Tampering{"NoMemory", "sortbench", "sortbench.stdout", "\n*** ",
                  "\nmy qsort           : not enough memory.\n\n*** ", "sort_errors",
                  "not enough memory."},
        Tampering{"ResizeCountNotGiven", "resizebench", "resizebench.stdout", "(       10",
                  "(       11", "run_count", "shows 11 calls, given 10"}),
    [](const testing::TestParamInfo<Tampering>& info) { return info.param.name; });

TEST(Validation, WhetbenchAcceptsTheVariantsTrailingDigitsAndRejectsSubtleFaults) {
    // The x87-extended build differs from the reference most: 3e-4 in N1 and N2.
    const std::string x87 = real_output("whetbench_x87_extended.stdout");
    // Makes sure the two outputs really differ in their first section; otherwise the acceptance
    // below would say nothing about the tolerance.
    EXPECT_NE(parse_whetbench(x87).sections[0].result_text,
              parse_whetbench(real_output("whetbench.stdout")).sections[0].result_text);
    EXPECT_TRUE(validate("whetbench", x87).empty()) << all_reasons(validate("whetbench", x87));

    // N8 evaluated with the float overloads of log, exp and sqrt, and N6 with a sign flipped.
    const std::pair<const char*, const char*> faults[] = {
        {"0.75110864639282227", "0.75110626220703125"},
        {"0.99999982118606567", "0.00000000000000000"}};
    // The N8 fault is 2.4e-6 away from the reference, about 3.2e-6 relative, and so just over its
    // tolerance of 1e-6. N6 drops to 0, a relative difference of 1.
    for (const auto& [from, to] : faults) {
        const auto failures =
            validate("whetbench", tampered(real_output("whetbench.stdout"), from, to));
        ASSERT_EQ(failures.size(), 1u) << to;
        EXPECT_EQ(failures[0].check, "result");
        // The reason must quote the faulty digits as printed, which ties the failure to the
        // section that was changed.
        EXPECT_NE(failures[0].reason.find(to), std::string::npos) << failures[0].reason;
    }
}

// Every program the build makes is described, in the order a run takes them, each with its
// reader.
TEST(Validation, TheRegistryDescribesEveryProgramOnce) {
    // Compares names and order together, so swapping two programs in the registry fails as well.
    EXPECT_EQ(program_names(), kit_programs());
    for (const auto& p : program_registry()) {
        // Compares addresses: the lookup must return the registry's own element and not a copy of
        // it.
        EXPECT_EQ(program_description(p.name), &p);
        EXPECT_NE(p.read, nullptr) << p.name;
        EXPECT_NE(p.aggregate, nullptr) << p.name;
        // Either a headline or a repetition_cv is enough.
        EXPECT_TRUE(p.headline || p.repetition_cv) << p.name << " has nothing to repeat by";
        // A count search and its target come as a pair: a program that has one without the other
        // fails.
        EXPECT_EQ(p.launch.count != CountSearch::none, p.launch.target.has_value()) << p.name;
    }
}

// Each program's figures against each other and against the wall time benchkit measured of the
// run: a figure edited after the fact, or a time the run cannot have taken, fails with both
// sides of the identity. The real outputs, with the wall times such runs take, pass.
TEST(Validation, FiguresThatContradictEachOtherOrTheWallTimeFail) {
    const std::string whet = real_output("whetbench_short.stdout");
    const std::string dhry = real_output("dhrybench.stdout");
    const std::string sort = real_output("sortbench.stdout");
    const std::string resize = real_output("resizebench.stdout");
    struct Case {
        const char* what;
        const char* program;
        std::string out;
        // The count handed to the program; the whetbench and sortbench cases pass 0.
        long long count;
        // Without a value there is no wall time to compare with, which leaves the figures to be
        // checked against each other alone.
        std::optional<double> wall;
        // Compared as the beginning of the reason, so a case may stop before figures it does not
        // want to fix.
        std::string failure;  // "" when the run is consistent
    };
    // Doubling dhrybench's rate makes 200000000 runs take 2.971 s, which the 6 s wall time
    // exposes. Without a wall time the microseconds are edited too, because the true 0.030 and the
    // doubled rate's 0.015 both print as 0.0. For resizebench, 10 calls of 42.600 ms make 0.426 s,
    // which fits into 0.5 s but not into 0.2 s.
    const Case cases[] = {
        {"whetbench as it ran", "whetbench", whet, 0, 1.2, ""},
        {"whetbench's long run", "whetbench", real_output("whetbench.stdout"), 0, 110, ""},
        {"the x87 build's digits", "whetbench", real_output("whetbench_x87_extended.stdout"), 0,
         1.2, ""},
        {"MWIPS doubled", "whetbench", tampered(whet, "4637.178", "9274.356"), 0, 1.2,
         "MWIPS 9274.356 does not match its passes and section time: 10 x 452 passes / 0.975 s "
         "= 4635.897"},
        {"a section rate below 0", "whetbench", tampered(whet, "3006.169", "-3006.169"), 0, 1.2,
         "N3 rate is -3006.169 MOPS: it cannot be 0 or below"},
        {"more section time than the run had", "whetbench", whet, 0, 0.5,
         "the section time is 0.975 s, more than the 0.500 s the program ran"},
        {"dhrybench as it ran", "dhrybench", dhry, 200000000, 6.0, ""},
        {"its rate doubled", "dhrybench", tampered(dhry, "33658700.0", "67317400.0"), 200000000,
         6.0,
         "the measured time, 200000000 runs / 67317400.0 per second, is 2.971 s, far below the "
         "6.000 s the program ran"},
        {"its rate doubled, seen alone", "dhrybench",
         tampered(tampered(dhry, "33658700.0", "67317400.0"), "    0.0 ", "   20.0 "), 200000000,
         std::nullopt,
         "Microseconds for one run 20.0 does not match Dhrystones per Second 67317400.0: "
         "1000000 / 67317400.0 = 0.015"},
        {"a rate below 0", "dhrybench", tampered(dhry, "33658700.0", "-33658700.0"), 200000000,
         6.0, "Dhrystones per Second is -33658700.0 per second: it cannot be 0 or below"},
        {"sortbench as it ran", "sortbench", sort, 0, 12.0, ""},
        {"more timed calls than the run had", "sortbench", sort, 0, 0.5,
         "the timed calls' time is"},
        {"resizebench as it ran", "resizebench", resize, 10, 0.5, ""},
        {"a time per call below 0", "resizebench", tampered(resize, "42.600", "-54.000"), 10, 0.5,
         "the time per call is -54.000 ms: it cannot be 0 or below"},
        {"calls longer than the run", "resizebench", resize, 10, 0.2,
         "the timed calls' time, 10 x 42.600 ms, is 0.426 s, more than the 0.200 s the program "
         "ran"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Goes through the reader in the program's description, so this also shows that the reader
        // runs the consistency checks. The lookup is dereferenced at once, so each case must name
        // a described program.
        const ProgramReading reading =
            program_description(c.program)->read(c.out, RunFacts{c.count, 1, c.wall});
        std::vector<std::string> found;
        for (const auto& f : reading.failures) {
            // Only consistency failures are gathered, so a tampered case may fail other checks as
            // well without upsetting the count.
            if (f.check == "consistency") found.push_back(f.reason);
        }
        if (c.failure.empty()) {
            EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
            // A consistent run must be free of every kind of failure, not only of this one. The
            // message indexes failures[0], which is evaluated only when the expectation fails and
            // the list therefore has an element.
            EXPECT_TRUE(reading.failures.empty()) << reading.failures[0].reason;
        } else {
            // One contradiction must be reported once, and not again by a neighbouring check.
            ASSERT_EQ(found.size(), 1u) << testing::PrintToString(found);
            EXPECT_EQ(found[0].substr(0, c.failure.size()), c.failure);
        }
    }
}
