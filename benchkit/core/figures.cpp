#include "core/figures.h"

#include <cmath>
#include <map>

namespace benchkit {

Measure known(std::string name, std::string unit, double value)
{
    if (!std::isfinite(value)) {
        return unknown(std::move(name), std::move(unit),
                       std::isnan(value) ? "not a number" : "infinite");
    }
    return Measure{std::move(name), std::move(unit), value, ""};
}

Measure unknown(std::string name, std::string unit, std::string reason)
{
    return Measure{std::move(name), std::move(unit), std::nullopt, std::move(reason)};
}

std::vector<Figure> gather_figures(const std::string& program,
                                   const std::vector<std::vector<Measure>>& repetitions)
{
    std::vector<Figure> figures;
    std::map<std::string, std::size_t> index;
    for (const auto& measures : repetitions) {
        for (const auto& m : measures) {
            auto [it, fresh] = index.try_emplace(m.name, figures.size());
            if (fresh) figures.push_back(Figure{program, m.name, m.unit, {}, 0, ""});
            Figure& f = figures[it->second];
            if (m.value) {
                f.samples.push_back(*m.value);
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

nlohmann::json json_number(std::optional<double> value)
{
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

nlohmann::json json_number(double value)
{
    return json_number(std::optional<double>(value));
}

}  // namespace benchkit
