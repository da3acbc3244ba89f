#include "results/copies_counts.h"

#include <algorithm>
#include <set>

#include "results/json_access.h"

namespace benchkit {

using json = nlohmann::json;

std::vector<CopiesHeadline> headlines_of(const json& counts) {
    std::vector<CopiesHeadline> found;
    long long longest = -1;
    std::set<std::string> routines;
    for (const auto& count : counts) {
        const json& sort = member(member(member(count, "programs"), "sortbench"), "scaling");
        for (const auto& s : sort.is_array() ? sort : json::array()) {
            const std::string figure = text_of(s, "figure");
            const auto dot = figure.rfind('.');
            if (dot == std::string::npos) continue;
            try {
                longest = std::max(longest, std::stoll(figure.substr(dot + 1)));
            } catch (const std::exception&) {
            }
            routines.insert(figure.substr(0, dot));
        }
    }
    found.push_back({"whetbench", "mwips", "whetbench MWIPS"});
    found.push_back({"dhrybench", "dmips", "dhrybench DMIPS"});
    found.push_back({"resizebench", "ms_per_call", "resizebench, 640x480 to 1920x1080"});
    if (longest > 0) {
        for (const char* routine :
             {"shell_sort", "comb_sort", "quick_insert_sort", "c_qsort", "my_qsort"}) {
            if (!routines.count(routine)) continue;
            found.push_back({"sortbench", std::string(routine) + "." + std::to_string(longest),
                             std::string("sortbench ") + routine + ", " + std::to_string(longest) +
                                 " elements"});
        }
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
