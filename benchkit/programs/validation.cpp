/*
 * Judges the parsed output of whetbench, dhrybench, sortbench and resizebench and returns what is
 * wrong with it as a list of Failure records. Each validator first copies over the problems its
 * parser noted, then adds its own checks in a fixed order, and an empty list means that nothing
 * was found. They don't stop at the first failure, so one repetition can give several. They keep
 * no state between calls, and the repetition number is just passed through into the records.
 */
#include "programs/validation.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace benchkit {

namespace {

// Fills the first four fields of Failure by position, so their order in the struct matters here.
// The copies and copy fields keep their default of 0.
Failure fail(const std::string& program, int repetition, const std::string& check,
             const std::string& reason) {
    return Failure{program, repetition, check, reason};
}

// Every parser problem becomes a failure of its own under the check "format", in the order the
// parser noted them.
void add_problems(std::vector<Failure>& failures, const std::string& program, int repetition,
                  const std::vector<std::string>& problems) {
    for (const auto& p : problems) failures.push_back(fail(program, repetition, "format", p));
}

// Seventeen significant digits identify a double uniquely, so a result and a reference that differ
// don't look alike in a message. The longest text this format gives is well under the 64 bytes of
// the buffer.
std::string g17(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

}  // namespace

// Needs section numbers from 1 to 8, because number - 1 indexes both reference tables. Sections
// that are absent from w.sections are not noticed here: they show up only through w.problems.
std::vector<Failure> validate_whetbench(const WhetOutput& w, int repetition) {
    const std::string p = "whetbench";
    std::vector<Failure> failures;
    add_problems(failures, p, repetition, w.problems);
    if (w.wrong_answer) {
        failures.push_back(fail(p, repetition, "wrong_answer",
                                "whetbench printed \"Wrong answer\": the check values of the "
                                "measured run sum to 0"));
    }
    for (const auto& s : w.sections) {
        const double reference = whet_reference_results[s.number - 1];
        const std::string name = "N" + std::to_string(s.number);
        // The optional is tested before it is dereferenced. An infinite or NaN result ends here
        // too, with the text as printed, since a relative difference from it would mean nothing.
        if (!s.result || !std::isfinite(*s.result)) {
            failures.push_back(fail(p, repetition, "result",
                                    name + " Result is " + s.result_text + ", not a number"));
            continue;
        }
        const double tolerance = whet_result_tolerance[s.number - 1];
        // Tolerance 0 marks the exact sections N3, N4 and N7. Their references 1, 12 and 3 have
        // exact double values, so plain inequality is a sound test.
        if (tolerance == 0) {
            if (*s.result != reference) {
                failures.push_back(fail(
                    p, repetition, "result",
                    name + " Result is " + s.result_text + ", must be exactly " + g17(reference)));
            }
            continue;
        }
        // The floor of 1e-30 keeps the division defined should a reference ever be 0. For N8, a
        // printed 0.751111 differs from the reference by about 2.35e-6, which is 3.1e-6 relative
        // and fails the tolerance of 1e-6.
        const double scale = std::max(std::fabs(reference), 1e-30);
        const double relative = std::fabs(*s.result - reference) / scale;
        // The negated form makes a NaN difference count as a failure, which a plain "greater than"
        // would let through.
        if (!(relative <= tolerance)) {
            failures.push_back(fail(p, repetition, "result",
                                    name + " Result is " + s.result_text +
                                        ", the reference arithmetic gives " + g17(reference) +
                                        " (relative difference " + g17(relative) + ", tolerance " +
                                        g17(tolerance) + ")"));
        }
    }
    return failures;
}

std::vector<Failure> validate_dhrybench(const DhryOutput& d, long long runs_given, int repetition) {
    const std::string p = "dhrybench";
    std::vector<Failure> failures;
    add_problems(failures, p, repetition, d.problems);
    // An absent run count raises nothing at this point; only a count that was read and differs
    // from the one given does.
    if (d.runs && *d.runs != runs_given) {
        failures.push_back(fail(p, repetition, "run_count",
                                "dhrybench ran " + std::to_string(*d.runs) + " runs, given " +
                                    std::to_string(runs_given)));
    }
    // Every value the report must list, in the order it lists them.
    static const char* expected_names[] = {"Int_Glob",
                                           "Bool_Glob",
                                           "Ch_1_Glob",
                                           "Ch_2_Glob",
                                           "Arr_1_Glob[8]",
                                           "Arr_2_Glob[8][7]",
                                           "Ptr_Glob->Ptr_Comp",
                                           "Ptr_Glob->Discr",
                                           "Ptr_Glob->Enum_Comp",
                                           "Ptr_Glob->Int_Comp",
                                           "Ptr_Glob->Str_Comp",
                                           "Next_Ptr_Glob->Ptr_Comp",
                                           "Next_Ptr_Glob->Discr",
                                           "Next_Ptr_Glob->Enum_Comp",
                                           "Next_Ptr_Glob->Int_Comp",
                                           "Next_Ptr_Glob->Str_Comp",
                                           "Int_1_Loc",
                                           "Int_2_Loc",
                                           "Int_3_Loc",
                                           "Enum_Loc",
                                           "Str_1_Loc",
                                           "Str_2_Loc"};
    // Holds pointers into d.values, which stays unchanged for the whole call. If a name occurs
    // twice, the later line replaces the earlier one in the map.
    std::map<std::string, const DhryValue*> by_name;
    for (const auto& v : d.values) by_name[v.name] = &v;
    // Tests presence only: neither the order of the lines nor an additional name causes a failure.
    for (const char* name : expected_names) {
        if (!by_name.count(name)) {
            failures.push_back(
                fail(p, repetition, "format", std::string("no value line for ") + name));
        }
    }
    // Walks the values themselves and not the map, so each line of a repeated name is compared.
    for (const auto& v : d.values) {
        if (v.should_be.empty()) continue;
        if (v.should_be == "Number_Of_Runs + 10") {
            // Worked out from the count given, not from the count printed: for 10000 runs the text
            // must be "10010". A program that ran another number of times can therefore fail both
            // here and under run_count.
            const long long want = runs_given + 10;
            if (v.value != std::to_string(want)) {
                failures.push_back(
                    fail(p, repetition, "should_be",
                         v.name + " is " + v.value +
                             ", should be Number_Of_Runs + 10 = " + std::to_string(want)));
            }
        } else if (v.should_be == "(implementation-dependent)") {
            // An address: any value, but the second Ptr_Comp line must repeat it.
        } else if (v.should_be == "(implementation-dependent), same as above") {
            // If the first Ptr_Comp line is absent, the loop over the expected names has already
            // reported it, and nothing is added for the comparison that can't be made.
            auto first = by_name.find("Ptr_Glob->Ptr_Comp");
            if (first != by_name.end() && first->second->value != v.value) {
                failures.push_back(fail(p, repetition, "should_be",
                                        v.name + " is " + v.value +
                                            ", should be the same as "
                                            "Ptr_Glob->Ptr_Comp, " +
                                            first->second->value));
            }
        } else if (v.value != v.should_be) {
            // Both sides are compared as text, so "05" would not pass for "5".
            failures.push_back(
                fail(p, repetition, "should_be",
                     v.name + " is \"" + v.value + "\", should be \"" + v.should_be + "\""));
        }
    }
    // Shares the check name run_count with the mismatch above, so one repetition can carry both
    // failures.
    if (d.too_small) {
        failures.push_back(fail(p, repetition, "run_count",
                                "dhrybench measured under 2000 ms (\"Measured time too small\")"));
    }
    return failures;
}

std::vector<Failure> validate_sortbench(const SortOutput& s, int repetition) {
    const std::string p = "sortbench";
    std::vector<Failure> failures;
    add_problems(failures, p, repetition, s.problems);
    // One failure per error line, each quoting the line, so the number of failures follows the
    // number of errors kept by the parser.
    for (const auto& line : s.error_lines) {
        failures.push_back(fail(p, repetition, "sort_errors", "sortbench printed: " + line));
    }
    return failures;
}

std::vector<Failure> validate_resizebench(const ResizeOutput& r, long long calls_given,
                                          int repetition) {
    const std::string p = "resizebench";
    std::vector<Failure> failures;
    add_problems(failures, p, repetition, r.problems);
    // As with dhrybench, a missing count is not judged here, only a differing one.
    if (r.calls && *r.calls != calls_given) {
        failures.push_back(fail(p, repetition, "run_count",
                                "resizebench's header shows " + std::to_string(*r.calls) +
                                    " calls, given " + std::to_string(calls_given)));
    }
    // Without a table line there is no name to judge, and the guard avoids a misleading complaint
    // about an empty one.
    if (r.line_found && r.name != "test") {
        failures.push_back(fail(p, repetition, "format",
                                "the table line is named \"" + r.name + "\", expected \"test\""));
    }
    return failures;
}

}  // namespace benchkit
