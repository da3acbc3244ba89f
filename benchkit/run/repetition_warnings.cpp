/*
 * Turns recorded runs and figures into warnings, in four passes that share no state and can be
 * called in any order. Each pass skips the entries it cannot judge and hands back a list, empty
 * when nothing stood out. Two passes read program records directly; the drift pass first regroups
 * the figures by program, and the copies pass judges each program at each count of copies.
 */
#include "run/repetition_warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "stats/stats.h"
#include "util/util.h"

namespace benchkit {

namespace {

// `format` must take one double and write its percent sign as %%: 0.0123 gives "1.230 %" by
// default.
std::string percent(double fraction, const char* format = "%.3f %%") {
    char text[64];
    std::snprintf(text, sizeof text, format, fraction * 100.0);
    return text;
}

}  // namespace

std::vector<Warning> target_cv_warnings(const std::vector<ProgramRecord>& records) {
    std::vector<Warning> w;
    for (const auto& p : records) {
        const auto& r = p.repetition;
        // A record without repetition data holds null, on which value() would throw, so
        // is_object() is asked first. Stopping at max_runs is itself taken as the miss; the
        // interval is not compared with the target here.
        if (!r.is_object() || r.value("stopped_by", "") != "max_runs") continue;
        const auto cv = r.find("headline_cv");
        const auto target = r.find("target_cv");
        // Without a numeric target there is nothing to report against, whereas a missing CV or
        // half width still warns, with "unknown" in its place.
        if (target == r.end() || !target->is_number()) continue;
        const auto half = r.find("headline_half_width");
        const std::string reached =
            cv != r.end() && cv->is_number() ? percent(cv->get<double>()) : "unknown";
        const std::string width =
            half != r.end() && half->is_number() ? "±" + percent(half->get<double>()) : "unknown";
        w.push_back({WarningId::target_cv_missed,
                     p.name + ": the 95 % interval of " +
                         r.value("headline", std::string("its figure")) + "'s mean was " + width +
                         " (CV " + reached + ") after " + std::to_string(p.runs.size()) +
                         " runs, the most allowed, wider than the target of ±" +
                         percent(target->get<double>())});
    }
    return w;
}

std::vector<Warning> drift_warnings(const std::vector<Figure>& figures) {
    std::map<std::string, std::vector<std::vector<double>>> by_program;
    std::map<std::string, std::vector<bool>> directions;
    // The maps sort by name; this keeps the programs in the order their first usable figure came.
    std::vector<std::string> order;
    for (const auto& f : figures) {
        // Two samples can only rise, fall or tie, which shows no trend, and samples with one
        // missing cannot be matched to the repetitions by position.
        if (!has_ratio(f.unit) || f.missing > 0 || f.samples.size() < 3) continue;
        if (!by_program.count(f.program)) order.push_back(f.program);
        by_program[f.program].push_back(f.samples);
        // Pushed in step with the samples, so that index i of both lists is the same figure. The
        // direction lets a falling time and a rising rate both count as rising speed.
        directions[f.program].push_back(figure_direction(f.unit) == Direction::higher_is_better);
    }
    std::vector<Warning> w;
    for (const auto& program : order) {
        const auto trend = repetition_trend(by_program[program], directions[program]);
        if (!trend || trend->p >= drift_level) continue;
        char text[256];
        std::snprintf(text, sizeof text,
                      ": its figures trend with the repetition order (rank correlation of speed %+.2f "
                      "over %d runs and %zu figures, p %.2g): the machine's speed drifted "
                      "during the run, and its spread is not that of like samples",
                      trend->rho, trend->repetitions, by_program[program].size(), trend->p);
        w.push_back({WarningId::repetition_drift, program + text});
    }
    return w;
}

std::vector<Warning> copies_interference_warnings(const RecordedCopies& copies) {
    std::vector<Warning> w;
    for (const auto& count : copies.counts) {
        for (const auto& [program, run] : count.programs) {
            std::vector<std::string> what;
            // The least share of its processor a copy had.
            std::optional<double> least;
            int least_copy = 0;
            for (const auto& copy : run.copies) {
                // Copies lacking a time are passed over, which also keeps a zero wall time out of
                // the division; if none is left, `least` stays empty and no share is judged.
                if (!copy.cpu_seconds || !copy.wall_seconds || *copy.wall_seconds <= 0) continue;
                // 4.5 s of processor time in 5 s of wall time is a share of 0.9. On a tie the
                // earlier copy is the one named.
                const double share = *copy.cpu_seconds / *copy.wall_seconds;
                if (!least || share < *least) {
                    least = share;
                    least_copy = copy.copy;
                }
            }
            if (least && *least < least_copy_share) {
                what.push_back("copy " + std::to_string(least_copy) + " had " +
                               percent(*least, "%.1f %%") + " of its processor (below " +
                               percent(least_copy_share, "%.0f %%") + ")");
            }
            for (const auto& s : run.scaling) {
                // The one-copy run is what the efficiency is measured against, so only higher
                // counts are tested, and the first figure over the limit speaks for the rest.
                if (count.copies > 1 && s.efficiency && *s.efficiency > most_efficiency) {
                    what.push_back("the efficiency of " + s.figure + " was " +
                                   percent(*s.efficiency, "%.1f %%") +
                                   ", above 100 %: other work slowed the one-copy run more than this count");
                    break;
                }
            }
            if (what.empty()) continue;
            w.push_back({WarningId::copies_interference,
                         std::to_string(count.copies) + " copies of " + program +
                             ": other work interfered: " + join(what, "; ")});
        }
    }
    return w;
}

std::vector<Warning> wall_clock_warnings(const std::vector<ProgramRecord>& records) {
    std::vector<Warning> w;
    for (const auto& p : records) {
        if (!p.described || !p.described->times_on_wall_clock) continue;
        for (const auto& run : p.runs) {
            const ProcessResult& r = run.process;
            // The processor time is tested here because it is a divisor below. With 2.0 s of it
            // and 2.2 s of wall time the ratio is 1.1 and the text says 10.0 % more; a ratio equal
            // to the limit gives no warning.
            if (!r.exited_zero() || run.measures.empty() || r.cpu_seconds <= 0 ||
                r.wall_seconds <= r.cpu_seconds * most_wall_over_processor)
                continue;
            // A counted run's figures are counts, which no wait changes; its wall time is the
            // emulator's.
            if (std::all_of(run.measures.begin(), run.measures.end(),
                            [](const Measure& m) { return is_count_unit(m.unit); }))
                continue;
            // Only measures with a value and a ratio unit are named: six are listed by name, seven
            // become "all 7 of them".
            std::vector<std::string> figures;
            for (const Measure& m : run.measures) {
                if (m.value && has_ratio(m.unit)) figures.push_back(m.name);
            }
            char text[160];
            std::snprintf(text, sizeof text,
                          " ran %.3f s, %.1f %% more than its %.3f s of processor time: ",
                          r.wall_seconds, (r.wall_seconds / r.cpu_seconds - 1) * 100,
                          r.cpu_seconds);
            w.push_back({WarningId::wall_beyond_processor,
                         p.name + " run " + std::to_string(run.repetition) + text +
                             "its figures, timed on the wall clock, measure the waiting too (" +
                             (figures.size() <= 6
                                  ? join(figures, ", ")
                                  : "all " + std::to_string(figures.size()) + " of them") +
                             ")"});
        }
    }
    return w;
}

}  // namespace benchkit
