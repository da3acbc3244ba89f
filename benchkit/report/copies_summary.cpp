#include <algorithm>
#include <cstdio>
#include <sstream>

#include "machine/machine.h"
#include "report/report.h"
#include "results/results.h"
#include "util/util.h"

namespace benchkit {

using json = nlohmann::json;

namespace {

std::string aggregate_text(std::optional<double> v, const std::string& unit) {
    return format_figure(json_number(v), unit);
}

}  // namespace

std::string copies_summary_markdown(const json& results) {
    const json& copies = member(results, "copies");
    const json& counts = member(copies, "counts");
    if (!counts.is_array() || counts.empty()) return "";
    std::ostringstream out;
    const json& topology = member(copies, "topology");
    out << "## Copies at once: " << text_of(copies, "requested") << " on processors "
        << cpu_list_text(int_list(member(copies, "cpus"))) << "\n\n";
    const std::size_t cores = member(topology, "cores").is_array() ? topology["cores"].size() : 0;
    const std::size_t nodes = member(topology, "nodes").is_array() ? topology["nodes"].size() : 0;
    out << "Each copy pinned to its own logical processor, one per core before SMT siblings. "
        << "This machine: " << cores << " cores, "
        << (member(topology, "smt_siblings") == true ? "with" : "no") << " SMT siblings, " << nodes
        << " NUMA node" << (nodes == 1 ? "" : "s");
    std::vector<std::string> shared;
    for (const auto& cache : member(topology, "caches")) {
        const std::vector<int> cpus = int_list(member(cache, "cpus"));
        if (cpus.size() < 2) continue;
        shared.push_back("L" + std::to_string(int_of(member(cache, "level"))) + " " +
                         text_of(cache, "size") + " (" + cpu_list_text(cpus) + ")");
    }
    out << "; shared caches: " << (shared.empty() ? "none" : join(shared, ", ")) << ".\n";
    out << "Aggregate: the sum of the copies' rates, or copies over the mean time per call. "
           "Efficiency: the aggregate over copies times the one-copy aggregate. Spread: fastest "
           "copy over slowest, less 1.\n\n";

    std::vector<std::vector<std::string>> rows;
    for (const auto& h : headlines_of(counts)) {
        for (const auto& count : counts) {
            const json* entry = scaling_entry(count, h.program, h.figure);
            if (!entry) continue;
            const CopiesPoint p = point_of(count, *entry, h.program);
            const std::string unit = text_of(*entry, "aggregate_unit");
            std::string slowest = "n/a";
            if (p.slowest_copy > 0) {
                slowest =
                    std::to_string(p.slowest_copy) + " (cpu " + std::to_string(p.slowest_cpu) + ")";
            }
            rows.push_back({h.title, std::to_string(p.copies),
                            cpu_list_text(int_list(member(count, "cpus"))),
                            aggregate_text(p.aggregate, unit), unit, percent_text(p.efficiency),
                            percent_text(p.spread), slowest});
        }
    }
    if (!rows.empty()) {
        out << markdown_table({"figure", "copies", "processors", "aggregate", "unit", "efficiency",
                               "spread", "slowest copy"},
                              rows, {false, true, false, true, false, true, true, false})
            << "\n";
    }

    // Who else used the machine while the copies ran, the copy that got the least of its
    // processor (other work on it), and copies that ran apart.
    std::vector<std::vector<std::string>> load_rows;
    for (const auto& count : counts) {
        for (const auto& [program, p] : member(count, "programs").items()) {
            const auto others = number_of(member(p, "others_busy_processors"));
            const json& window = member(p, "window");
            char text[32] = "n/a";
            if (others) std::snprintf(text, sizeof text, "%.2f", *others);
            int outside = 0;
            std::optional<double> least_share;  // processor time over wall time, lowest copy
            for (const auto& c : member(p, "copies")) {
                outside += member(c, "outside_window") == true;
                const auto cpu = number_of(member(c, "cpu_seconds"));
                const auto wall = number_of(member(c, "wall_seconds"));
                if (cpu && wall && *wall > 0)
                    least_share = std::min(least_share.value_or(1e9), *cpu / *wall);
            }
            load_rows.push_back({program, std::to_string(int_of(member(count, "copies"))),
                                 seconds_text(number_of(member(p, "wall_seconds"))),
                                 seconds_text(number_of(member(window, "seconds"))), text,
                                 percent_text(least_share), std::to_string(outside)});
        }
    }
    out << markdown_table({"program", "copies", "wall time", "all copies running",
                           "others' busy processors", "least processor share", "copies outside"},
                          load_rows, {false, true, true, true, true, true, true})
        << "\n";
    return out.str();
}

}  // namespace benchkit
