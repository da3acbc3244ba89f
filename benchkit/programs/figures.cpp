#include "programs/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace benchkit {

Measure known(std::string name, std::string unit, double value) {
    if (!std::isfinite(value)) {
        return unknown(std::move(name), std::move(unit),
                       std::isnan(value) ? "not a number" : "infinite");
    }
    return Measure{std::move(name), std::move(unit), value, ""};
}

Measure unknown(std::string name, std::string unit, std::string reason) {
    return Measure{std::move(name), std::move(unit), std::nullopt, std::move(reason)};
}

int decimals_for_digits_of(const std::string& printed, double derived) {
    if (printed_decimals(printed) < 0 || !std::isfinite(derived) || derived == 0) return -1;
    int significant = 0;
    bool leading = true;
    for (char ch : printed) {
        if (ch < '0' || ch > '9') continue;
        if (leading && ch == '0') continue;
        leading = false;
        ++significant;
    }
    if (significant == 0) return -1;
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(derived))));
    return std::clamp(significant - 1 - magnitude, 0, 17);
}

double rounded_to(double value, int decimals) {
    if (decimals < 0 || !std::isfinite(value)) return value;
    char text[512];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::strtod(text, nullptr);
}

std::vector<Figure> gather_figures(const std::string& program,
                                   const std::vector<std::vector<Measure>>& repetitions) {
    std::vector<Figure> figures;
    std::map<std::string, std::size_t> index;
    for (std::size_t r = 0; r < repetitions.size(); ++r) {
        for (const auto& m : repetitions[r]) {
            auto [it, fresh] = index.try_emplace(m.name, figures.size());
            if (fresh) figures.push_back(Figure{program, m.name, m.unit, {}, {}, 0, ""});
            Figure& f = figures[it->second];
            if (m.value) f.decimals = std::max(f.decimals, m.decimals);
            if (m.value) {
                f.samples.push_back(*m.value);
                f.repetitions.push_back(static_cast<int>(r) + 1);
            } else {
                ++f.missing;
                if (f.reason.empty()) f.reason = m.reason;
            }
        }
    }
    // A repetition that lacks a figure altogether (its output was cut short) counts as missing.
    for (auto& f : figures) {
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
              const std::string& reason_if_missing, int decimals) {
    if (!value) return unknown(std::move(name), std::move(unit), reason_if_missing);
    Measure m = known(std::move(name), std::move(unit), *value);
    m.decimals = decimals;
    return m;
}

Measure derived(std::string name, std::string unit, double value, int decimals) {
    Measure m = known(std::move(name), std::move(unit), rounded_to(value, decimals));
    m.decimals = decimals;
    return m;
}

}  // namespace

std::vector<Measure> whetbench_measures(const WhetOutput& w) {
    std::vector<Measure> m;
    m.push_back(maybe("mwips", "MWIPS", w.mwips, "no MWIPS line", w.mwips_decimals));
    m.push_back(
        maybe("total_seconds", "s", w.total_seconds, "no MWIPS line", w.total_seconds_decimals));
    m.push_back(
        maybe("passes", "passes (x 100)",
              w.passes ? std::optional<double>(static_cast<double>(*w.passes)) : std::nullopt,
              "no \"Use N passes\" line", 0));
    for (int n = 1; n <= 8; ++n) {
        const std::string prefix = "N" + std::to_string(n);
        const WhetSection* found = nullptr;
        for (const auto& s : w.sections) {
            if (s.number == n) found = &s;
        }
        const std::string missing = "no line for section " + prefix;
        const char* kind = whet_section_kind(n);
        m.push_back(maybe(prefix + ".rate", kind, found ? found->rate : std::nullopt, missing,
                          found ? found->rate_decimals : -1));
        m.push_back(maybe(prefix + ".seconds", "s", found ? found->seconds : std::nullopt, missing,
                          found ? found->seconds_decimals : -1));
        m.push_back(maybe(prefix + ".result", "", found ? found->result : std::nullopt, missing,
                          found ? printed_decimals(found->result_text) : -1));
    }
    return m;
}

std::vector<Measure> dhrybench_measures(const DhryOutput& d) {
    std::vector<Measure> m;
    const std::string too_small = "dhrybench measured under 2000 ms and printed no results";
    const std::string why = d.too_small ? too_small : "no results lines";
    m.push_back(maybe("runs", "runs",
                      d.runs ? std::optional<double>(static_cast<double>(*d.runs)) : std::nullopt,
                      "no \"Execution starts\" line", 0));
    const auto& dps = d.dhrystones_per_second;
    // A rate that is not a finite number above 0 gives no time: the figures derived from it are
    // unknown, never 0.
    std::string no_rate;
    if (!dps) {
        no_rate = why;
    } else if (std::isnan(*dps)) {
        no_rate = "Dhrystones per second is not a number";
    } else if (std::isinf(*dps)) {
        no_rate = "Dhrystones per second is infinite";
    } else if (*dps <= 0) {
        no_rate = "Dhrystones per second is not above 0";
    }
    // dhrybench prints no elapsed time; runs / rate gives it back, and its clock counts whole
    // milliseconds.
    if (!no_rate.empty()) {
        m.push_back(unknown("elapsed_ms", "ms", d.runs ? no_rate : "no \"Execution starts\" line"));
    } else if (d.runs) {
        m.push_back(derived("elapsed_ms", "ms", static_cast<double>(*d.runs) * 1000.0 / *dps, 0));
    } else {
        m.push_back(unknown("elapsed_ms", "ms", "no \"Execution starts\" line"));
    }
    // The printed microseconds have one decimal, which reads 0.0 on a fast machine; the rate
    // carries the precision, and gives the derived figures as many significant digits as it has.
    const std::string& printed = d.dhrystones_per_second_text;
    if (no_rate.empty()) {
        m.push_back(
            derived("usec_per_run", "us", 1e6 / *dps, decimals_for_digits_of(printed, 1e6 / *dps)));
    } else {
        m.push_back(unknown("usec_per_run", "us", no_rate));
    }
    m.push_back(maybe("dhrystones_per_second", "1/s", dps, why, printed_decimals(printed)));
    const std::optional<double> dmips =
        dps ? std::optional<double>(*dps / dhrystones_per_mips) : std::nullopt;
    m.push_back(dmips && std::isfinite(*dmips)
                    ? derived("dmips", "DMIPS", *dmips, decimals_for_digits_of(printed, *dmips))
                    : maybe("dmips", "DMIPS", dmips, why, -1));
    return m;
}

std::vector<Measure> sortbench_measures(const SortOutput& s) {
    std::vector<Measure> m;
    for (const auto& r : s.routines) {
        for (std::size_t i = 0; i < r.us_per_call.size() && i < s.lengths.size(); ++i) {
            m.push_back(maybe(r.id + "." + std::to_string(s.lengths[i]), "us", r.us_per_call[i],
                              "sortbench printed --- (a time not above zero)",
                              i < r.decimals.size() ? r.decimals[i] : -1));
        }
    }
    return m;
}

std::vector<Measure> resizebench_measures(const ResizeOutput& r) {
    std::vector<Measure> m;
    m.push_back(maybe("calls", "calls",
                      r.calls ? std::optional<double>(static_cast<double>(*r.calls)) : std::nullopt,
                      "no header line", 0));
    m.push_back(
        maybe("ms_per_call", "ms", r.ms_per_call,
              r.line_found ? "resizebench printed --- (zero elapsed ticks)" : "no table line",
              r.ms_per_call_decimals));
    return m;
}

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

}  // namespace benchkit
