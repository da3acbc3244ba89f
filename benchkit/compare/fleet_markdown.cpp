// The fleet's answer as Markdown and CSV rows: narrow tables whose length grows with the groups
// and the stragglers, never a column per host, so that 500 hosts read as one answer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "compare/fleet.h"
#include "compare/run_columns.h"
#include "programs/programs.h"
#include "util/util.h"

namespace benchkit {

using nlohmann::json;

namespace {

// The sign comes from the format alone: "%+.1f" writes a plus, "%.2f %%" does not. The format must
// take exactly one double, and snprintf cuts a longer text at 47 characters.
std::string signed_text(double v, const char* format) {
    char text[48];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Takes an optional so that a group without a median or a spread still gets a cell; format_figure
// decides how the missing value reads.
std::string figure_text(std::optional<double> v, const std::string& unit) {
    return format_figure(json_number(v), unit);
}

void write_groups(std::ostream& out, const Comparison& c, const FleetSummary& f) {
    std::vector<std::vector<std::string>> groups, figures;
    for (std::size_t g = 0; g < f.groups.size(); ++g) {
        const FleetGroup& group = f.groups[g];
        std::vector<std::string> hosts;
        // Labels are escaped one by one before some_names joins them, so the separators it adds
        // are not escaped with them.
        for (std::size_t run : group.runs) hosts.push_back(markdown_cell(c.runs[run].label));
        // Groups are counted from 1 for the reader; write_stragglers and the CSV rows add the same
        // 1, so the numbers agree across the tables.
        groups.push_back({std::to_string(g + 1), markdown_cell(group.identity),
                          std::to_string(group.runs.size()), some_names(hosts, 6)});
        for (const auto& fig : group.figures) {
            std::string spread = figure_text(fig.robust_sd, fig.unit);
            // The percentage is left out where the median is missing or 0, as the division would
            // have no meaning. The absolute value keeps it positive for a negative median: a
            // robust sd of 2 around a median of 50 adds "(4.00 %)".
            if (fig.robust_sd && fig.median && *fig.median != 0)
                spread += " (" +
                          signed_text(*fig.robust_sd / std::fabs(*fig.median) * 100, "%.2f %%") +
                          ")";
            // The threshold depends on fig.known, the hosts that have a value, not on the size of
            // the group. A large group in which few hosts ran a program is therefore "not judged"
            // for that program's figure alone.
            figures.push_back(
                {std::to_string(g + 1), fig.title, markdown_cell(fig.unit),
                 std::to_string(fig.known), figure_text(fig.median, fig.unit), spread,
                 figure_text(fig.least, fig.unit) + " to " + figure_text(fig.greatest, fig.unit),
                 fig.threshold
                     ? figure_text(fig.threshold, fig.unit)
                     : "not judged (fewer than " + std::to_string(fleet_min_group) + " hosts)"});
        }
    }
    // Each table split by columns where wider than a terminal of 100, what names a row leading
    // every part.
    out << markdown_tables_within({"group", "processor, memory", "hosts", "names"}, groups,
                                  {true, false, true, false}, 100, 1)
        << "\n";
    // No group has a headline figure here, so the second table would be a heading without rows.
    if (figures.empty()) return;
    out << markdown_tables_within({"group", "figure", "unit", "hosts", "median", "robust sd",
                                   "range", "strays when off by more than"},
                                  figures, {true, false, false, true, true, true, true, true}, 100,
                                  2)
        << "\n";
}

void write_stragglers(std::ostream& out, const Comparison& c, const FleetSummary& f) {
    out << "### Hosts that stray from their group\n\n" << fleet_rule() << "\n\n";
    // The rule above is printed even when nobody strays, so that "None." can be read against it.
    if (f.stragglers.empty()) {
        out << "None.\n\n";
        return;
    }
    std::vector<std::vector<std::string>> rows;
    // summarise_fleet has sorted the stragglers by the size of robust_sds, so row 1 is the host
    // furthest from its group in either direction.
    for (std::size_t k = 0; k < f.stragglers.size(); ++k) {
        const FleetStraggler& s = f.stragglers[k];
        // The word after the percentage follows s.worse and not the sign: a rate 5 % below its
        // median reads "-5.0 % slower", a time 5 % above it "+5.0 % slower". A median of 0 was
        // stored as a change of 0 percent, so there the robust sds carry the distance.
        rows.push_back({std::to_string(k + 1), markdown_cell(c.runs[s.run].label),
                        std::to_string(s.group + 1), s.title, format_figure(json(s.value), s.unit),
                        format_figure(json(s.median), s.unit),
                        signed_text(s.percent, "%+.1f %%") + (s.worse ? " slower" : " faster"),
                        signed_text(s.robust_sds, "%+.1f")});
    }
    out << markdown_tables_within({"#", "host", "group", "figure", "value", "group median",
                                   "from the median", "robust sds"},
                                  rows, {true, false, true, false, true, true, true, true}, 100, 2)
        << "\n";
}

// "whetbench's Result column, ": the table of the values checked against a reference, where a
// program has one.
std::string checked_table() {
    // The text ends in a comma and a blank because fleet_markdown sets it in the middle of a list;
    // without such a program the list closes up around the empty string.
    const ProgramDescription* p = reference_checked_program();
    return p ? p->name + "'s " + p->sections.reference_check->value_name + " column, " : "";
}

}  // namespace

// A comparison that is no fleet gives an empty string, so a caller can append the result without
// asking first.
std::string fleet_markdown(const Comparison& c) {
    if (!c.fleet) return "";
    const FleetSummary& f = *c.fleet;
    std::ostringstream out;
    out << "## Fleet: " << c.runs.size() << (c.runs.size() == 1 ? " host" : " hosts") << " in "
        << f.groups.size() << (f.groups.size() == 1 ? " group" : " groups") << "\n\n"
        << "Programs: " << markdown_cell(f.builds) << ".\n\n";
    write_groups(out, c, f);
    write_stragglers(out, c, f);
    // Exactly fleet_markdown_columns hosts do not bring the notice; it takes one more.
    if (c.runs.size() > fleet_markdown_columns) {
        out << "With more than " << fleet_markdown_columns
            << " hosts the tables with a column per host (machines, headline figures, "
            << checked_table()
            << "every figure) are left out here: comparison.csv "
               "holds every figure of every host, comparison.html the charts and the tables.\n\n";
    }
    return out.str();
}

// Unlike fleet_markdown this also serves a comparison without a fleet, where the group column
// stays blank. group_of runs parallel to c.runs, so index i means the same host in both.
std::string fleet_hosts_markdown(const Comparison& c) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        const RunColumn& r = c.runs[i];
        rows.push_back(
            {std::to_string(i + 1), markdown_cell(r.label),
             c.fleet ? std::to_string(c.fleet->group_of[i] + 1) : "", markdown_cell(r.folder),
             markdown_cell(r.started),
             markdown_cell(validation_text(r) + (r.flagged() ? ", Result column FLAGGED" : ""))});
    }
    return markdown_tables_within({"#", "host", "group", "run", "started", "validation"}, rows,
                                  {true, false, true, false, false, false}, 100, 2) +
           "\n";
}

// The caller's column count must be at least 3 plus the number of runs, since host i is written to
// cell 3 + i unchecked. Cells that nothing is written to stay empty, which is how a missing value
// shows.
std::vector<std::vector<std::string>> fleet_csv_rows(const Comparison& c, std::size_t columns) {
    std::vector<std::vector<std::string>> rows;
    if (!c.fleet) return rows;
    const FleetSummary& f = *c.fleet;
    auto row = [&](const std::string& figure, const std::string& unit) {
        std::vector<std::string> r(columns);
        r[0] = "fleet";
        r[1] = figure;
        r[2] = unit;
        return r;
    };
    std::vector<std::string> group = row("group", "");
    for (std::size_t i = 0; i < c.runs.size(); ++i)
        group[3 + i] = std::to_string(f.group_of[i] + 1);
    rows.push_back(std::move(group));
    // Origins are free text and may hold a comma or a quote, so they pass through csv_field; the
    // group numbers above need no quoting.
    std::vector<std::string> programs = row("programs", "");
    for (std::size_t i = 0; i < c.runs.size(); ++i)
        programs[3 + i] = csv_field(programs_origin(c.runs[i]));
    rows.push_back(std::move(programs));
    // Per headline figure, every host's distance from its own group's median.
    std::vector<std::pair<std::string, std::string>> seen;
    // A figure no host of a group has is absent from that group, so the list is gathered over all
    // of them. The linear search keeps the order of first appearance, which a sorted set would
    // lose.
    for (const auto& g : f.groups) {
        for (const auto& fig : g.figures) {
            const std::pair<std::string, std::string> id{fig.program, fig.figure};
            if (std::find(seen.begin(), seen.end(), id) == seen.end()) seen.push_back(id);
        }
    }
    for (const auto& [program, figure] : seen) {
        // The row is used without a null test because summarise_fleet took these figures from rows
        // that find_figure gave it for the same comparison.
        const FigureRow* values = find_figure(c, program, figure);
        std::vector<std::string> percent = row(program + "." + figure + " from group median", "%");
        std::vector<std::string> sds =
            row(program + "." + figure + " from group median", "robust sd");
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            const FleetGroup& g = f.groups[f.group_of[i]];
            for (const auto& fig : g.figures) {
                if (fig.program != program || fig.figure != figure || !values->values[i] ||
                    !fig.median)
                    continue;
                // With a value of 95, a median of 100 and a yardstick of 2 the host gets -5 in the
                // percent row and -2.5 in the robust sd row. figure_of_group sets the yardstick
                // together with the median, so the test above covers both.
                const double d = *values->values[i] - *fig.median;
                if (*fig.median != 0) percent[3 + i] = json(d / *fig.median * 100).dump();
                // The yardstick is 0 where, for example, all values of the group are 0; the cell
                // then stays empty instead of holding a division by zero.
                if (*fig.yardstick > 0) sds[3 + i] = json(d / *fig.yardstick).dump();
            }
        }
        rows.push_back(std::move(percent));
        rows.push_back(std::move(sds));
    }
    return rows;
}

}  // namespace benchkit
