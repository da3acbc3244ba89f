#include "results/copies_counts.h"

#include <algorithm>
#include <set>

#include "programs/programs.h"
#include "results/json_access.h"

namespace benchkit {

using json = nlohmann::json;

std::vector<CopiesHeadline> headlines_of(const json& counts) {
    std::vector<CopiesHeadline> found;
    for (const auto& p : program_registry()) {
        if (p.headline) found.push_back({p.name, p.headline->figure, p.headline->chart_title});
    }
    for (const auto& p : program_registry()) {
        if (!p.copies_figures) continue;
        std::vector<std::string> figures;
        for (const auto& count : counts) {
            const json& scaling =
                member(member(member(count, "programs"), p.name.c_str()), "scaling");
            for (const auto& s : scaling.is_array() ? scaling : json::array())
                figures.push_back(text_of(s, "figure"));
        }
        for (const auto& f : p.copies_figures(figures))
            found.push_back({p.name, f.figure, f.title});
    }
    return found;
}

const json* scaling_entry(const json& count, const std::string& program,
                          const std::string& figure) {
    const json& list = member(member(member(count, "programs"), program.c_str()), "scaling");
    if (!list.is_array()) return nullptr;
    for (const auto& s : list) {
        if (text_of(s, "figure") == figure) return &s;
    }
    return nullptr;
}

CopiesPoint point_of(const json& count, const json& entry, const std::string& program) {
    CopiesPoint p;
    p.copies = int_of(member(count, "copies"));
    p.aggregate = number_of(member(entry, "aggregate"));
    p.efficiency = number_of(member(entry, "efficiency"));
    p.spread = number_of(member(entry, "spread"));
    const json& slowest = member(entry, "slowest_copy");
    if (slowest.is_number_integer()) {
        p.slowest_copy = slowest.get<int>();
        const json& copies = member(member(member(count, "programs"), program.c_str()), "copies");
        if (copies.is_array() && p.slowest_copy >= 1 &&
            static_cast<std::size_t>(p.slowest_copy) <= copies.size()) {
            const json& cpu = member(copies[p.slowest_copy - 1], "cpu");
            if (cpu.is_number_integer()) p.slowest_cpu = cpu.get<int>();
        }
    }
    return p;
}

}  // namespace benchkit
