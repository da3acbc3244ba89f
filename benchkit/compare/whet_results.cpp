/*
 * Builds the comparison's rows for whetbench sections 1 to 8, with one slot per run.
 * compare_whet_results finds each run's parsed whetbench output, fills a result row cell by cell,
 * then takes the section's rates and times from the figure rows already in the Comparison. Slot i
 * means the same run in runs, in c.runs and in every row, so c.runs must already be filled in that
 * order. A Result that the validation rejects is also noted on its run's column.
 */
#include "compare/whet_results.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "programs/programs.h"

namespace benchkit {

namespace {

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    // The blank case must leave early, because substr throws when its start is npos. Otherwise "
    // N1 " gives first 2 and last 3, hence length 2.
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Whether the validation of `benchkit run` rejects this Result: the same check, section alone.
bool result_rejected(const WhetSection& section) {
    WhetOutput alone;
    alone.sections.push_back(section);
    for (const auto& f : validate_whetbench(alone)) {
        if (f.check == "result") return true;
    }
    return false;
}

ResultRow empty_result_row(int number, std::size_t runs) {
    ResultRow row;
    row.number = number;
    row.reference = whet_reference_results[number - 1];
    row.tolerance = whet_result_tolerance[number - 1];
    row.exact = row.tolerance == 0;
    row.cells.resize(runs);
    return row;
}

// Run i's cell of the row, from its section; a Result beyond the tolerance flags the run.
void add_result_cell(ResultRow& row, RunColumn& run, std::size_t i, const WhetSection& s) {
    if (row.title.empty()) row.title = trimmed(s.title);
    ResultCell& cell = row.cells[i];
    cell.present = true;
    cell.text = trimmed(s.result_text);
    if (s.result && std::isfinite(*s.result)) cell.value = s.result;
    if (cell.value) {
        // A reference of 0 cannot be a divisor, so the difference is then absolute: reference 4
        // and value 5 give 0.25, reference 0 and value 0.5 give 0.5.
        const double scale = row.reference != 0 ? std::fabs(row.reference) : 1.0;
        cell.relative_difference = std::fabs(*cell.value - row.reference) / scale;
    }
    // The check sees the cell's content, so a NaN or infinite Result reaches it as no value, with
    // only its trimmed text.
    WhetSection ws;
    ws.number = row.number;
    ws.result = cell.value;
    ws.result_text = cell.text;
    cell.flagged = result_rejected(ws);
    if (cell.flagged)
        run.result_flags.push_back("N" + std::to_string(row.number) + " Result " + cell.text);
}

// A section's rates and times of every run, from the figure rows.
SectionRow section_row(const Comparison& c, const ResultRow& row) {
    const std::size_t n = c.runs.size();
    // Both vectors start as n empty values, so a figure without a row still leaves one slot per
    // run.
    SectionRow section{row.number, row.title, whet_section_kind(row.number),
                       std::vector<std::optional<double>>(n),
                       std::vector<std::optional<double>>(n)};
    const std::string prefix = "N" + std::to_string(row.number);
    if (const FigureRow* f = find_figure(c, "whetbench", prefix + ".rate"))
        section.rate = f->values;
    if (const FigureRow* f = find_figure(c, "whetbench", prefix + ".seconds"))
        section.seconds = f->values;
    return section;
}

}  // namespace

void compare_whet_results(Comparison& c, const std::vector<LoadedRun>& runs) {
    const std::size_t n = runs.size();
    std::vector<const WhetOutput*> parsed(n);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        parsed[i] = first_parsed<WhetOutput>(runs[i].results.programs, "whetbench");
        any = any || parsed[i];
        c.runs[i].has_whet_results = parsed[i] && !parsed[i]->sections.empty();
    }
    if (!any) return;
    for (int number = 1; number <= 8; ++number) {
        ResultRow row = empty_result_row(number, n);
        for (std::size_t i = 0; i < n; ++i) {
            if (!parsed[i]) continue;
            const auto& sections = parsed[i]->sections;
            const auto s = std::find_if(sections.begin(), sections.end(),
                                        [&](const WhetSection& s) { return s.number == number; });
            if (s != sections.end()) add_result_cell(row, c.runs[i], i, *s);
        }
        // section_row reads the row's title, so it has to run before the row is moved away.
        c.whet_sections.push_back(section_row(c, row));
        c.whet_results.push_back(std::move(row));
    }
}

std::string format_tolerance(double tolerance) {
    if (tolerance == 0) return "exact";
    char text[32];
    std::snprintf(text, sizeof text, "%.0e", tolerance);
    return text;
}

}  // namespace benchkit
