/*
 * Builds single measures, sets how many decimals a derived value deserves, and groups the measures
 * of repeated runs into figures by name. An unusable value stays in the data as an empty measure
 * with a reason, and gathering turns it into a missing count beside the known samples. The unit
 * questions at the end all go through one lookup, unit_meaning.
 */
#include "programs/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "programs/reading.h"
#include "programs/registry.h"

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
    // Zero has to leave here: its log10 is minus infinity, which cannot be converted to the int
    // below.
    if (printed_decimals(printed) < 0 || !std::isfinite(derived) || derived == 0) return -1;
    int significant = 0;
    bool leading = true;
    for (char ch : printed) {
        if (ch < '0' || ch > '9') continue;
        // Leading zeros only place the point, so "0.062" has two significant digits; zeros after
        // the first nonzero digit count.
        if (leading && ch == '0') continue;
        leading = false;
        ++significant;
    }
    if (significant == 0) return -1;
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(derived))));
    // With "2500.0" printed (5 digits) and 400 derived, magnitude is 2 and the result 2 decimals;
    // a negative result becomes 0.
    return std::clamp(significant - 1 - magnitude, 0, 17);
}

double rounded_to(double value, int decimals) {
    if (decimals < 0 || !std::isfinite(value)) return value;
    // Room for the longest finite double, 309 digits before the point, plus sign, point and
    // decimals.
    char text[512];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::strtod(text, nullptr);
}

std::vector<Figure> gather_figures(const std::string& program,
                                   const std::vector<std::vector<Measure>>& repetitions) {
    std::vector<Figure> figures;
    // Holds positions, not pointers, because push_back may move the figures.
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
        // Relies on a name appearing at most once per repetition: of 3 repetitions, 2 samples and
        // no empty measure leave 1 missing.
        const int seen = static_cast<int>(f.samples.size()) + f.missing;
        if (seen < static_cast<int>(repetitions.size())) {
            f.missing += static_cast<int>(repetitions.size()) - seen;
            if (f.reason.empty()) f.reason = "missing from the output of a repetition";
        }
    }
    return figures;
}

Direction figure_direction(const std::string& unit) {
    const UnitMeaning* meaning = unit_meaning(unit);
    return meaning ? meaning->direction : Direction::plain;
}

bool is_count_unit(const std::string& unit) {
    const UnitMeaning* meaning = unit_meaning(unit);
    // A null lookup gives false.
    return meaning && meaning->counted;
}

bool is_rate_unit(const std::string& unit) {
    const UnitMeaning* meaning = unit_meaning(unit);
    return meaning && meaning->sums_over_copies;
}

}  // namespace benchkit
