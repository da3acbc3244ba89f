// whetbench's own sections of the outputs: its Result column checked against the reference
// arithmetic, and a chart per section.
#include <cmath>

#include "programs/whet_reference.h"
#include "programs/whetbench.h"

namespace benchkit {

namespace {

// Text of nothing but blanks returns "" early, since substr at npos would throw. Otherwise the
// length is last minus first plus one: "  12.5 " has its ends at 2 and 5, so 4 characters are
// kept.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Whether the validation of `benchkit run` rejects this Result: the same check, section alone.
bool result_rejected(int number, std::optional<double> value, const std::string& text) {
    // A WhetOutput holding just this section goes through the full validation, so the tolerance
    // rule stays in one place and the table cannot disagree with the run's verdict.
    WhetOutput alone;
    WhetSection section;
    section.number = number;
    section.result = value;
    section.result_text = text;
    alone.sections.push_back(section);
    for (const auto& f : validate_whetbench(alone)) {
        // Failures under another check name do not count, whatever the validation says of an
        // output with one section and no passes.
        if (f.check == "result") return true;
    }
    return false;
}

std::vector<CheckedValue> result_values(const nlohmann::json& parsed) {
    std::vector<CheckedValue> values;
    for (const WhetSection& s : parsed.get<WhetOutput>().sections) {
        CheckedValue v;
        v.number = s.number;
        v.title = trimmed(s.title);
        v.text = trimmed(s.result_text);
        // An infinity or NaN leaves the value empty, while v.text still shows what was printed.
        if (s.result && std::isfinite(*s.result)) v.value = s.result;
        // Passes v.value, not s.result, so a non-finite result is judged as a missing one.
        v.rejected = result_rejected(s.number, v.value, v.text);
        values.push_back(std::move(v));
    }
    return values;
}

// The name must be longer than the suffix, which also keeps the unsigned subtraction from
// wrapping. "N3.result" has 9 characters and the suffix 7, so the comparison starts at 2;
// ".result" alone is refused.
bool is_result(const std::string& figure) {
    const std::string suffix = ".result";
    return figure.size() > suffix.size() &&
           figure.compare(figure.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

ProgramSections whetbench_sections() {
    ProgramSections s;
    // Parts count from 1 and the reference tables from 0, so part 8 reads index 7. The lambdas
    // check no range: callers must stay within 1 to .parts.
    s.reference_check = ReferenceCheck{
        .parts = 8,
        .reference = [](int part) { return whet_reference_results[part - 1]; },
        .tolerance = [](int part) { return whet_result_tolerance[part - 1]; },
        .values = result_values,
        .checks_figure = is_result,
        .part_name = [](int part) { return "N" + std::to_string(part); },
        .value_name = "Result",
        .heading = "whetbench Result column",
        .column = "whetbench Result",
        .markdown_intro =
            "The reference is the reference arithmetic (single precision throughout). Each "
            "section may differ from it by its relative tolerance at most, the trailing digits "
            "in which the evaluation variants differ; FLAGGED marks a value beyond it.",
        .page_intro =
            "Each section's Result may differ from the reference arithmetic by its "
            "relative tolerance at most: the trailing digits in which the evaluation "
            "variants differ.",
        .group_intro =
            "Each section's Result may differ from the reference arithmetic by its "
            "relative tolerance at most.",
    };
    // The figure names are built from the part number, so part 3 asks for "N3.rate" and
    // "N3.seconds"; they have to match the names the figures are recorded under.
    s.part_charts = PartCharts{
        .heading = "whetbench sections",
        .better = "higher is better",
        .kind = [](int part) -> std::string { return whet_section_kind(part); },
        .rate_figure = [](int part) { return "N" + std::to_string(part) + ".rate"; },
        .seconds_figure = [](int part) { return "N" + std::to_string(part) + ".seconds"; },
    };
    return s;
}

}  // namespace benchkit
