/*
 * Builds a Comparison by passing it through a series of helpers that each add their part. The
 * columns come first, one per loaded run in the same order, so an index means the same run in both
 * lists. Labels are settled before the note on copies quotes them, and the fleet is summarised
 * once the figure rows have been gathered.
 */
#include "compare/compare.h"

#include <algorithm>

#include "compare/copies_comparison.h"
#include "compare/figure_rows.h"
#include "compare/program_sections.h"
#include "compare/run_columns.h"

namespace benchkit {

bool Comparison::any_flagged() const {
    return std::any_of(runs.begin(), runs.end(), [](const RunColumn& r) { return r.flagged(); });
}

std::string comparison_title(const Comparison& c) {
    return "benchkit compare: " + std::to_string(c.runs.size()) +
           (c.runs.size() == 1 ? " run" : " runs");
}

// True when there are no runs at all, where any_flagged() is false.
bool Comparison::all_passed() const {
    return std::all_of(runs.begin(), runs.end(),
                       [](const RunColumn& r) { return r.validation_passed; });
}

Comparison compare_runs(const std::vector<LoadedRun>& runs, ColumnNames names,
                        double equivalence_percent, int looks) {
    Comparison c;
    c.equivalence_percent = equivalence_percent;
    c.looks = looks;
    for (const auto& r : runs) c.runs.push_back(run_column(r));
    make_labels_unique(c.runs);
    if (names == ColumnNames::by_host) label_columns_by_host(c, runs);
    note_runs(c);
    gather_figure_rows(c, runs);
    // Stays empty for by_build, so whether it holds a value tells the two kinds of comparison
    // apart.
    if (names == ColumnNames::by_host) c.fleet = summarise_fleet(c, runs);
    for (const auto& r : c.runs) {
        if (r.one_copy_figures)
            c.notes.push_back(r.label +
                              " ran copies at once: in the headline and figure tables its "
                              "figures are those of its 1-copy count, marked 1 copy; the copies "
                              "table has the other counts");
    }
    find_differences(c);
    compare_reference_values(c, runs);
    gather_curves(c, runs);
    c.copies = gather_copies(runs);
    return c;
}

}  // namespace benchkit
