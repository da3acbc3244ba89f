/*
 * Fills the parts of a comparison that depend on a program's own output: results checked against
 * reference values, rates and times per part, and times against length. The program is found
 * through the hooks in the registry, and its hooks read the parsed JSON of each run. Rates and
 * times come instead from the comparison's figure rows, so those must be filled before
 * compare_reference_values or gather_curves is called. Index i means the same run in the runs and
 * in the comparison's columns; a run without the output keeps its place with empty cells.
 */
#include "compare/program_sections.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "programs/programs.h"

namespace benchkit {

namespace {

// The parsed output of the program's first run that has one (an object), or null.
std::optional<nlohmann::json> first_parsed_json(const LoadedRun& run, const std::string& program) {
    const auto it = run.results.programs.find(program);
    if (it == run.results.programs.end()) return std::nullopt;
    for (const auto& r : it->second.runs) {
        // Runs of the program without a parsed object are passed over, so an empty first one does
        // not hide a later result.
        if (r.parsed.is_object()) return r.parsed;
    }
    return std::nullopt;
}

// The first program of the registry with the hook and a parsed output in one of the runs.
template <class Hook>
SectionHook<Hook> section_of(const std::vector<LoadedRun>& runs,
                             const std::optional<Hook> ProgramSections::*kind) {
    for (const auto& p : program_registry()) {
        // The result points at the hook inside the registry's entry rather than at a copy, so it
        // is valid only while that entry stays in place.
        const auto& hook = p.sections.*kind;
        if (!hook) continue;
        for (const auto& r : runs) {
            if (first_parsed_json(r, p.name)) return {p.name, &*hook};
        }
    }
    // The empty result has no hook, which is what callers test before going on.
    return {};
}

CheckedRow empty_result_row(const ReferenceCheck& check, int number, std::size_t runs) {
    CheckedRow row;
    row.number = number;
    row.reference = check.reference(number);
    row.tolerance = check.tolerance(number);
    row.exact = row.tolerance == 0;
    // A cell for every run is made up front, so a run without a value still holds its column.
    row.cells.resize(runs);
    return row;
}

// Run i's cell of the row; a value beyond the tolerance flags the run.
void add_result_cell(const ReferenceCheck& check, CheckedRow& row, RunColumn& run, std::size_t i,
                     const CheckedValue& v) {
    if (row.title.empty()) row.title = v.title;
    CheckedCell& cell = row.cells[i];
    cell.present = true;
    cell.text = v.text;
    cell.value = v.value;
    if (cell.value) {
        // A reference of 0 cannot be divided by, so the difference is then absolute. Otherwise
        // 2.02 against 2.0 gives 0.01.
        const double scale = row.reference != 0 ? std::fabs(row.reference) : 1.0;
        cell.relative_difference = std::fabs(*cell.value - row.reference) / scale;
    }
    // The verdict comes from the hook's own check; the relative difference above is not compared
    // with the tolerance here. A result without a number can thus be flagged too.
    cell.flagged = v.rejected;
    if (cell.flagged)
        run.result_flags.push_back(check.part_name(row.number) + " " + check.value_name + " " +
                                   cell.text);
}

// A part's rates and times of every run, from the figure rows.
PartRow section_row(const Comparison& c, const CheckedRow& row) {
    const std::size_t n = c.runs.size();
    const PartCharts& charts = *c.charted.hook;
    // Both lists start with n empty values, so a part whose figure is not found still has one
    // entry per run.
    PartRow section{row.number, row.title, charts.kind(row.number),
                    std::vector<std::optional<double>>(n), std::vector<std::optional<double>>(n)};
    if (const FigureRow* f = find_figure(c, c.charted.program, charts.rate_figure(row.number)))
        section.rate = f->values;
    if (const FigureRow* f = find_figure(c, c.charted.program, charts.seconds_figure(row.number)))
        section.seconds = f->values;
    return section;
}

}  // namespace

void compare_reference_values(Comparison& c, const std::vector<LoadedRun>& runs) {
    c.checked = section_of(runs, &ProgramSections::reference_check);
    if (!c.checked.hook) return;
    const ReferenceCheck& check = *c.checked.hook;
    const auto* description = program_description(c.checked.program);
    // Charts are taken only from the program whose results are checked, so part rows and checked
    // rows describe the same parts.
    if (description && description->sections.part_charts)
        c.charted = {c.checked.program, &*description->sections.part_charts};
    const std::size_t n = runs.size();
    std::vector<std::vector<CheckedValue>> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto parsed = first_parsed_json(runs[i], c.checked.program);
        if (parsed) values[i] = check.values(*parsed);
        c.runs[i].has_checked_values = parsed && !values[i].empty();
    }
    // Parts count from 1, and each gets a row even if no run has a value for it. Should a run give
    // a number twice, the first value is used.
    for (int number = 1; number <= check.parts; ++number) {
        CheckedRow row = empty_result_row(check, number, n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto v = std::find_if(values[i].begin(), values[i].end(),
                                        [&](const CheckedValue& v) { return v.number == number; });
            if (v != values[i].end()) add_result_cell(check, row, c.runs[i], i, *v);
        }
        // This has to follow the loop above, which sets the row's title, and come before the row
        // is moved away.
        if (c.charted.hook) c.part_rows.push_back(section_row(c, row));
        c.checked_rows.push_back(std::move(row));
    }
}

void gather_curves(Comparison& c, const std::vector<LoadedRun>& runs) {
    c.curves = section_of(runs, &ProgramSections::length_curves);
    if (!c.curves.hook) return;
    const LengthCurves& curves = *c.curves.hook;
    // Collects the lengths of all runs, sorted and without repeats: {8, 64} and {8, 32} give 8,
    // 32, 64.
    std::set<long long> lengths;
    std::vector<SeriesAgainstLength> routines;
    for (const auto& r : runs) {
        const auto parsed = first_parsed_json(r, c.curves.program);
        if (!parsed) continue;
        std::vector<long long> its_lengths;
        std::vector<SeriesAgainstLength> its_series;
        curves.of_output(*parsed, its_lengths, its_series);
        lengths.insert(its_lengths.begin(), its_lengths.end());
        for (const auto& s : its_series) {
            // Routines are told apart by id and keep the order of first appearance; the title is
            // that of the first run to have one.
            if (std::none_of(routines.begin(), routines.end(),
                             [&](const auto& known) { return known.id == s.id; }))
                routines.push_back(s);
        }
    }
    c.curve_lengths.assign(lengths.begin(), lengths.end());
    for (const auto& [id, title] : routines) {
        CurveRows rows{id, title, {}};
        for (std::size_t i = 0; i < runs.size(); ++i) {
            std::vector<std::optional<double>> times;
            for (long long n : c.curve_lengths) {
                const FigureRow* f = find_figure(c, c.curves.program, curves.figure(id, n));
                // A length without a figure row adds an empty value, so each run's list stays in
                // step with curve_lengths.
                times.push_back(f ? f->values[i] : std::nullopt);
            }
            rows.points.push_back(std::move(times));
        }
        c.curve_rows.push_back(std::move(rows));
    }
}

std::string format_tolerance(double tolerance) {
    if (tolerance == 0) return "exact";
    char text[32];
    // One significant digit is kept: 0.00013 becomes "1e-04".
    std::snprintf(text, sizeof text, "%.0e", tolerance);
    return text;
}

}  // namespace benchkit
