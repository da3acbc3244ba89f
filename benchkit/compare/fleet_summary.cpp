// The fleet's answer: hosts of one machine identity measured against each other. A lab asks of
// many machines which ones are off and by how much against their peers, so each host is set
// against its own group's median, with the group's own spread as the yardstick.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "compare/compare.h"
#include "compare/run_columns.h"
#include "programs/programs.h"
#include "stats/stats.h"
#include "util/util.h"

namespace benchkit {

namespace {

// Processor model and memory in whole GiB: the memory the kernel reports of one kind of machine
// differs by some MiB with firmware and kernel, which must not split a group.
std::string identity_of(const LoadedRun& run, bool with_build) {
    const RecordedMachine& m = run.results.machine;
    std::string memory;
    if (m.memory_bytes) {
        memory = std::to_string(
                     std::llround(static_cast<double>(*m.memory_bytes) / (1024.0 * 1024 * 1024))) +
                 " GiB";
    }
    std::string identity = join({m.cpu_model.empty() ? "processor not recorded" : m.cpu_model,
                                 memory.empty() ? "memory not recorded" : memory},
                                ", ");
    if (with_build) identity += " (" + build_name(run.results) + ")";
    return identity;
}

FleetFigure figure_of_group(const FigureRow& row, const Headline& h, const FleetGroup& g) {
    FleetFigure f{row.program, row.figure, h.title, row.unit};
    std::vector<double> values;
    for (std::size_t run : g.runs) {
        if (run < row.values.size() && row.values[run]) values.push_back(*row.values[run]);
    }
    f.known = values.size();
    if (values.empty()) return f;
    const double m = median_of(values);
    std::vector<double> deviations;
    for (double v : values) deviations.push_back(std::fabs(v - m));
    f.median = m;
    f.robust_sd = mad_to_sd * median_of(deviations);
    const auto [least, greatest] = std::minmax_element(values.begin(), values.end());
    f.least = *least;
    f.greatest = *greatest;
    f.yardstick = std::max(*f.robust_sd, fleet_sd_floor * std::fabs(m));
    if (f.known >= fleet_min_group) f.threshold = fleet_stray_sds * *f.yardstick;
    return f;
}

// Whether the hosts ran programs of their own building or copies of one build (with a copied
// build a difference between hosts is the hardware's, not the compiler's on each).
std::string builds_of(const Comparison& c) {
    std::vector<std::string> origins, own;
    for (const auto& r : c.runs) {
        if (r.build_origin.empty()) {
            own.push_back(r.label);
        } else if (std::find(origins.begin(), origins.end(), r.build_origin) == origins.end()) {
            origins.push_back(r.build_origin);
        }
    }
    if (origins.empty()) return "each host ran programs it built itself";
    const std::string copied =
        "one build per kind of host, copied to the others: " + some_names(origins, 6, "; ");
    if (own.empty()) return copied;
    return copied + "; built on their own: " + some_names(own, 6);
}

}  // namespace

FleetSummary summarise_fleet(const Comparison& c, const std::vector<LoadedRun>& runs) {
    FleetSummary s;
    s.builds = builds_of(c);
    std::vector<std::string> builds;
    for (const auto& r : runs) {
        if (std::find(builds.begin(), builds.end(), build_name(r.results)) == builds.end())
            builds.push_back(build_name(r.results));
    }
    // Groups in the order their first host was given.
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string id = identity_of(runs[i], builds.size() > 1);
        auto [it, added] = index.insert({id, s.groups.size()});
        if (added) s.groups.push_back(FleetGroup{id, {}, {}});
        s.groups[it->second].runs.push_back(i);
        s.group_of.push_back(it->second);
    }
    for (std::size_t gi = 0; gi < s.groups.size(); ++gi) {
        FleetGroup& g = s.groups[gi];
        for (const auto& p : program_registry()) {
            if (!p.headline) continue;
            const FigureRow* row = find_figure(c, p.name, p.headline->figure);
            if (!row) continue;
            FleetFigure f = figure_of_group(*row, *p.headline, g);
            if (f.known == 0) continue;
            if (f.threshold) {
                for (std::size_t run : g.runs) {
                    if (!row->values[run]) continue;
                    const double v = *row->values[run], m = *f.median;
                    if (std::fabs(v - m) <= *f.threshold) continue;
                    const bool higher = figure_direction(f.unit) == Direction::higher_is_better;
                    s.stragglers.push_back(
                        FleetStraggler{run, gi, f.program, f.figure, f.title, f.unit, v, m,
                                       m != 0 ? (v - m) / m * 100.0 : 0.0, (v - m) / *f.yardstick,
                                       higher ? v < m : v > m});
                }
            }
            g.figures.push_back(std::move(f));
        }
    }
    std::stable_sort(s.stragglers.begin(), s.stragglers.end(),
                     [](const FleetStraggler& a, const FleetStraggler& b) {
                         return std::fabs(a.robust_sds) > std::fabs(b.robust_sds);
                     });
    return s;
}

std::string fleet_rule() {
    char text[400];
    std::snprintf(text, sizeof text,
                  "Hosts are grouped by processor model and memory (in whole GiB). A host strays "
                  "when a headline figure lies more than %.1f robust standard deviations from its "
                  "group's median, the robust sd being 1.4826 times the median absolute deviation "
                  "of the group, and at least %.0f %% of the median; groups of fewer than %zu "
                  "hosts are not judged.",
                  fleet_stray_sds, fleet_sd_floor * 100, fleet_min_group);
    return text;
}

}  // namespace benchkit
