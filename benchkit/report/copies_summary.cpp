#include <algorithm>
#include <cstdio>
#include <sstream>

#include "machine/machine.h"
#include "report/report.h"
#include "results/results.h"
#include "util/util.h"

namespace benchkit {

// As the summary it is part of: a terminal's 100 columns.
constexpr std::size_t copies_summary_columns = 100;

namespace {

std::string aggregate_text(std::optional<double> v, const std::string& unit) {
    return format_figure(json_number(v), unit);
}

// The processors the copies used and the caches and nodes they share.
void write_placement(std::ostream& out, const RecordedCopies& copies) {
    const RecordedCopiesTopology& topology = copies.topology;
    out << "## Copies at once: " << copies.requested << " on processors "
        << cpu_list_text(copies.cpus) << "\n\n";
    const std::size_t nodes = topology.nodes.size();
    out << "Each copy pinned to its own logical processor, one per core before SMT siblings. "
        << "This machine: " << topology.cores.size() << " cores, "
        << (topology.smt_siblings ? "with" : "no") << " SMT siblings, " << nodes << " NUMA node"
        << (nodes == 1 ? "" : "s");
    std::vector<std::string> shared;
    for (const auto& cache : topology.caches) {
        if (cache.cpus.size() < 2) continue;
        shared.push_back("L" + std::to_string(cache.level) + " " + cache.size + " (" +
                         cpu_list_text(cache.cpus) + ")");
    }
    out << "; shared caches: " << (shared.empty() ? "none" : join(shared, ", ")) << ".\n";
    out << "Aggregate: the sum of the copies' rates, or copies over the mean time per call. "
           "Efficiency: the aggregate over copies times the one-copy aggregate. Spread: fastest "
           "copy over slowest, less 1. The one-copy aggregate is a single sample: its own "
           "run-to-run spread (the CV a `--repeat` run shows, a few percent for the short "
           "programs) goes whole into every efficiency, so an efficiency within that distance of "
           "100 % cannot be told from it.\n\n";
}

// Where the sum of the copies' rates and copies over their mean time disagree by more than 1 %
// (copies of unequal speed): which of the two the aggregate is, and how far the other lies. Both
// ratios come to mean(x) * mean(1/x) over the copies' own figures, whatever the unit.
std::vector<std::string> aggregate_notes(const std::vector<RecordedCount>& counts) {
    std::vector<std::string> notes;
    for (const auto& h : headlines_of(counts)) {
        for (const auto& count : counts) {
            const RecordedScaling* entry = scaling_entry(count, h.program, h.figure);
            const auto program = count.programs.find(h.program);
            if (!entry || program == count.programs.end() || count.copies < 2) continue;
            double sum = 0, inverse = 0;
            int n = 0;
            for (const auto& copy : program->second.copies) {
                const auto it = copy.figures.find(h.figure);
                if (it == copy.figures.end() || !it->second || *it->second <= 0) continue;
                sum += *it->second;
                inverse += 1.0 / *it->second;
                ++n;
            }
            if (n < 2) continue;
            const double apart = (sum / n) * (inverse / n) - 1.0;
            if (apart <= 0.01) continue;
            const bool rate = entry->kind == "rate";
            notes.push_back(h.title + " at " + std::to_string(count.copies) +
                            " copies: the aggregate shown is " +
                            (rate ? "the sum of the copies' rates" : "copies over their mean time") +
                            "; " +
                            (rate ? "copies over their mean time" : "the sum of their rates") +
                            " would be " + percent_text(rate ? apart / (1.0 + apart) : apart) +
                            (rate ? " lower" : " higher"));
        }
    }
    return notes;
}

// The headline figures per count: aggregate, efficiency, spread and the slowest copy.
void write_scaling_table(std::ostream& out, const std::vector<RecordedCount>& counts) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& h : headlines_of(counts)) {
        for (const auto& count : counts) {
            const RecordedScaling* entry = scaling_entry(count, h.program, h.figure);
            if (!entry) continue;
            const CopiesPoint p = point_of(count, *entry, h.program);
            const std::string& unit = entry->aggregate_unit;
            std::string slowest = "n/a";
            if (p.slowest_copy > 0) {
                slowest =
                    std::to_string(p.slowest_copy) + " (cpu " + std::to_string(p.slowest_cpu) + ")";
            }
            rows.push_back({h.title, std::to_string(p.copies), cpu_list_text(count.cpus),
                            aggregate_text(p.aggregate, unit), unit, percent_text(p.efficiency),
                            percent_text(p.spread), slowest});
        }
    }
    if (rows.empty()) return;
    out << markdown_tables_within({"figure", "copies", "processors", "aggregate", "unit",
                                   "efficiency", "spread", "slowest copy"},
                                  rows, {false, true, false, true, false, true, true, false},
                                  copies_summary_columns, 2)
        << "\n";
    for (const auto& note : aggregate_notes(counts)) out << "- " << note << "\n";
}

// A program's row of the load table: its wall time, the window in which all copies ran, others'
// load, the least processor share of a copy and the copies that ran apart.
std::vector<std::string> load_row(const std::string& program, int copies,
                                  const RecordedCountProgram& p) {
    char others[32] = "n/a";
    if (p.others_busy_processors)
        std::snprintf(others, sizeof others, "%.2f", *p.others_busy_processors);
    int outside = 0;
    std::optional<double> least_share;  // processor time over wall time, lowest copy
    for (const auto& c : p.copies) {
        outside += c.outside_window;
        if (c.cpu_seconds && c.wall_seconds && *c.wall_seconds > 0)
            least_share = std::min(least_share.value_or(1e9), *c.cpu_seconds / *c.wall_seconds);
    }
    return {program,
            std::to_string(copies),
            seconds_text(p.wall_seconds),
            seconds_text(p.window ? p.window->seconds : std::nullopt),
            others,
            percent_text(least_share),
            std::to_string(outside)};
}

}  // namespace

std::string copies_summary_markdown(const ResultsDocument& results) {
    if (!results.copies || results.copies->counts.empty()) return "";
    const RecordedCopies& copies = *results.copies;
    std::ostringstream out;
    write_placement(out, copies);
    write_scaling_table(out, copies.counts);
    // Who else used the machine while the copies ran, the copy that got the least of its
    // processor (other work on it), and copies that ran apart.
    std::vector<std::vector<std::string>> load_rows;
    for (const auto& count : copies.counts) {
        for (const auto& [program, p] : count.programs)
            load_rows.push_back(load_row(program, count.copies, p));
    }
    out << markdown_tables_within(
               {"program", "copies", "wall time", "all copies running", "others' busy processors",
                "least processor share", "copies outside"},
               load_rows, {false, true, true, true, true, true, true}, copies_summary_columns, 2)
        << "\n";
    return out.str();
}

std::string copies_summary_markdown(const nlohmann::json& results) {
    return copies_summary_markdown(results.get<ResultsDocument>());
}

}  // namespace benchkit
