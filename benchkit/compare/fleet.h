// The fleet's answer in each of the comparison's files: the groups of like machines, each
// headline figure's median and spread per group, and the hosts that stray from their group.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "compare/compare.h"

namespace benchkit {

// "## Fleet" with the groups and the stragglers; empty without a fleet summary.
std::string fleet_markdown(const Comparison& c);
// One row per host, in place of the Runs table where the fleet has more hosts than the
// Markdown shows in columns: host, group, build, run, start, validation.
std::string fleet_hosts_markdown(const Comparison& c);
// CSV rows (program "fleet"): each host's group and, per headline figure, its distance from
// its group's median in percent and in robust sds. `columns`: the header's column count.
std::vector<std::vector<std::string>> fleet_csv_rows(const Comparison& c, std::size_t columns);
// Above this many hosts the page shows a fleet by its groups and the hosts that stray: no card,
// column or bar per host (the hosts' cards on demand, behind a search box).
inline constexpr std::size_t fleet_page_hosts = 36;
inline bool fleet_page_summarised(const Comparison& c) {
    return c.fleet && c.runs.size() > fleet_page_hosts;
}
// The page's section: one chart per headline figure, hosts as points within their group.
std::string fleet_html(const Comparison& c);
nlohmann::json fleet_chart_data(const Comparison& c);
// The script that draws those charts, to follow the page's own script (it uses its helpers).
std::string fleet_script_html(const Comparison& c);

}  // namespace benchkit
