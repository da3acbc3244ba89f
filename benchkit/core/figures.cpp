/*
 * Turns each benchmark's parsed output into named measures, and merges the measures of repeated
 * runs into figures. The *_measures functions emit a measure even where the output had no value,
 * through maybe, which picks known or unknown, so that a gap travels on with its reason.
 * gather_figures then sorts the values into samples and the gaps into a count of missing
 * repetitions. figure_direction works from the unit text alone, so the units written here and the
 * ones it lists have to agree.
 */
#include "core/figures.h"

#include <cmath>
#include <map>

namespace benchkit {

Measure known(std::string name, std::string unit, double value) {
    // A NaN or an infinity is turned into a missing value with a reason, so it does not become a
    // sample.
    if (!std::isfinite(value)) {
        return unknown(std::move(name), std::move(unit),
                       std::isnan(value) ? "not a number" : "infinite");
    }
    return Measure{std::move(name), std::move(unit), value, ""};
}

Measure unknown(std::string name, std::string unit, std::string reason) {
    return Measure{std::move(name), std::move(unit), std::nullopt, std::move(reason)};
}

std::vector<Figure> gather_figures(const std::string& program,
                                   const std::vector<std::vector<Measure>>& repetitions) {
    std::vector<Figure> figures;
    // The map holds positions and not pointers, because push_back may move the figures. It also
    // lets them keep the order in which their names first appear, where the map itself would sort
    // them.
    std::map<std::string, std::size_t> index;
    for (std::size_t r = 0; r < repetitions.size(); ++r) {
        for (const auto& m : repetitions[r]) {
            auto [it, fresh] = index.try_emplace(m.name, figures.size());
            if (fresh) figures.push_back(Figure{program, m.name, m.unit, {}, {}, 0, ""});
            Figure& f = figures[it->second];
            if (m.value) {
                f.samples.push_back(*m.value);
                // Repetitions are numbered from 1, and this list runs parallel to samples: with
                // the second of three missing it holds 1 and 3.
                f.repetitions.push_back(static_cast<int>(r) + 1);
            } else {
                ++f.missing;
                // Only the first reason is kept, however many repetitions lack the figure.
                if (f.reason.empty()) f.reason = m.reason;
            }
        }
    }
    // A repetition that lacks a figure altogether (its output was cut short) counts as missing.
    for (auto& f : figures) {
        // With 5 repetitions, 3 samples and 1 reported gap, 4 are accounted for and missing rises
        // from 1 to 2. This counts on a name occurring at most once in a repetition.
        const int seen = static_cast<int>(f.samples.size()) + f.missing;
        if (seen < static_cast<int>(repetitions.size())) {
            f.missing += static_cast<int>(repetitions.size()) - seen;
            if (f.reason.empty()) f.reason = "missing from the output of a repetition";
        }
    }
    return figures;
}

namespace {

Measure maybe(std::string name, std::string unit, std::optional<double> value,
              const std::string& reason_if_missing) {
    if (!value) return unknown(std::move(name), std::move(unit), reason_if_missing);
    return known(std::move(name), std::move(unit), *value);
}

}  // namespace

std::vector<Measure> whetbench_measures(const WhetOutput& w) {
    std::vector<Measure> m;
    m.push_back(maybe("mwips", "MWIPS", w.mwips, "no MWIPS line"));
    m.push_back(maybe("total_seconds", "s", w.total_seconds, "no MWIPS line"));
    m.push_back(
        maybe("passes", "passes (x 100)",
              w.passes ? std::optional<double>(static_cast<double>(*w.passes)) : std::nullopt,
              "no \"Use N passes\" line"));
    for (int n = 1; n <= 8; ++n) {
        const std::string prefix = "N" + std::to_string(n);
        const WhetSection* found = nullptr;
        // The loop does not stop at a match, so the last section with this number is the one used.
        for (const auto& s : w.sections) {
            if (s.number == n) found = &s;
        }
        const std::string missing = "no line for section " + prefix;
        const char* kind = whet_section_kind(n);
        m.push_back(maybe(prefix + ".rate", kind, found ? found->rate : std::nullopt, missing));
        m.push_back(
            maybe(prefix + ".seconds", "s", found ? found->seconds : std::nullopt, missing));
        m.push_back(maybe(prefix + ".result", "", found ? found->result : std::nullopt, missing));
    }
    return m;
}

std::vector<Measure> dhrybench_measures(const DhryOutput& d) {
    std::vector<Measure> m;
    const std::string too_small = "dhrybench measured under 2000 ms and printed no results";
    const std::string why = d.too_small ? too_small : "no results lines";
    m.push_back(maybe("runs", "runs",
                      d.runs ? std::optional<double>(static_cast<double>(*d.runs)) : std::nullopt,
                      "no \"Execution starts\" line"));
    const auto& dps = d.dhrystones_per_second;
    // dhrybench prints no elapsed time; runs / rate gives it back to the rate's precision.
    if (d.runs && dps && *dps > 0) {
        // For example, 1,000,000 runs at 500,000 per second give 2000 ms. The rate must be above 0
        // to serve as the divisor.
        m.push_back(known("elapsed_ms", "ms", static_cast<double>(*d.runs) * 1000.0 / *dps));
    } else if (dps && *dps <= 0) {
        m.push_back(unknown("elapsed_ms", "ms", "Dhrystones per second is not above 0"));
    } else {
        m.push_back(unknown("elapsed_ms", "ms", why));
    }
    // The printed microseconds have one decimal, which reads 0.0 on a fast machine; the rate
    // carries the precision.
    if (dps && *dps > 0) {
        // At 20,000,000 per second this gives 0.05 us.
        m.push_back(known("usec_per_run", "us", 1e6 / *dps));
    } else {
        m.push_back(
            unknown("usec_per_run", "us", dps ? "Dhrystones per second is not above 0" : why));
    }
    m.push_back(maybe("dhrystones_per_second", "1/s", dps, why));
    m.push_back(maybe("dmips", "DMIPS",
                      dps ? std::optional<double>(*dps / dhrystones_per_mips) : std::nullopt, why));
    return m;
}

std::vector<Measure> sortbench_measures(const SortOutput& s) {
    std::vector<Measure> m;
    for (const auto& r : s.routines) {
        // Stops at the shorter of the two lists, so a time without a length, or a length without a
        // time, yields no measure.
        for (std::size_t i = 0; i < r.us_per_call.size() && i < s.lengths.size(); ++i) {
            m.push_back(maybe(r.id + "." + std::to_string(s.lengths[i]), "us", r.us_per_call[i],
                              "sortbench printed --- (a time not above zero)"));
        }
    }
    return m;
}

std::vector<Measure> resizebench_measures(const ResizeOutput& r) {
    std::vector<Measure> m;
    m.push_back(maybe("calls", "calls",
                      r.calls ? std::optional<double>(static_cast<double>(*r.calls)) : std::nullopt,
                      "no header line"));
    // The reason tells a line that was printed without a time from a line that was not there at
    // all.
    m.push_back(
        maybe("ms_per_call", "ms", r.ms_per_call,
              r.line_found ? "resizebench printed --- (zero elapsed ticks)" : "no table line"));
    return m;
}

// Units are compared as whole strings, so "passes (x 100)" must match the spelling in
// whetbench_measures. A unit not listed, such as the empty one of a section's result, is plain.
Direction figure_direction(const std::string& unit) {
    for (const char* rate : {"MWIPS", "DMIPS", "MFLOPS", "MOPS", "1/s"}) {
        if (unit == rate) return Direction::higher_is_better;
    }
    for (const char* time : {"s", "ms", "us"}) {
        if (unit == time) return Direction::lower_is_better;
    }
    for (const char* count : {"runs", "calls", "passes (x 100)"}) {
        if (unit == count) return Direction::control_count;
    }
    return Direction::plain;
}

nlohmann::json json_number(std::optional<double> value) {
    // JSON has no notation for NaN or infinity, so these become null just as a missing value does.
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

nlohmann::json json_number(double value) { return json_number(std::optional<double>(value)); }

}  // namespace benchkit
