// The fleet's answer on the page: the groups, the hosts that stray, and per headline figure a
// chart with the hosts as points within their group, drawn by its own script from its own data.
#include <cstdio>
#include <sstream>

#include "compare/fleet.h"
#include "compare/run_columns.h"
#include "page_assets.h"
#include "programs/programs.h"
#include "util/util.h"

namespace benchkit {

using nlohmann::json;

// The arrays are tied together by position: values and texts follow labels, stats follows groups,
// and strays holds indices into labels. Without a fleet the three arrays are empty and group_of is
// absent.
json fleet_chart_data(const Comparison& c) {
    json out = {{"labels", json::array()}, {"groups", json::array()}, {"figures", json::array()}};
    if (!c.fleet) return out;
    const FleetSummary& f = *c.fleet;
    for (const auto& r : c.runs) out["labels"].push_back(r.label);
    for (const auto& g : f.groups)
        out["groups"].push_back({{"identity", g.identity}, {"hosts", g.runs.size()}});
    out["group_of"] = f.group_of;
    for (const auto& p : program_registry()) {
        if (!p.headline) continue;
        const FigureRow* row = find_figure(c, p.name, p.headline->figure);
        // A headline figure that no run recorded gets no entry, and so no chart on the page.
        if (!row) continue;
        json values = json::array(), texts = json::array(), stats = json::array(),
             strays = json::array();
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            // The number places the point and the text is its formatted form, so the script need
            // not know how a unit is written.
            values.push_back(json_number(row->values[i]));
            texts.push_back(format_figure(json_number(row->values[i]), row->unit));
        }
        for (const auto& g : f.groups) {
            json s;  // null where no host of the group has the figure
            for (const auto& fig : g.figures) {
                if (fig.program != p.name || fig.figure != p.headline->figure) continue;
                s = {{"median", json_number(fig.median)},
                     {"text", format_figure(json_number(fig.median), fig.unit)},
                     {"robust_sd", json_number(fig.robust_sd)},
                     {"threshold", json_number(fig.threshold)}};
            }
            // Appended even when null, because leaving a group out would shift the statistics of
            // the groups after it.
            stats.push_back(s);
        }
        for (const auto& s : f.stragglers) {
            if (s.program == p.name && s.figure == p.headline->figure) strays.push_back(s.run);
        }
        // The prefix keeps this id apart from the plain chart_id. fleet_html writes the same id
        // into the slot, which is how a chart finds its place.
        out["figures"].push_back({{"id", "fleet-" + p.headline->chart_id},
                                  {"title", p.headline->chart_title},
                                  {"unit", row->unit},
                                  {"better", p.headline->better},
                                  {"values", values},
                                  {"texts", texts},
                                  {"stats", stats},
                                  {"strays", strays}});
    }
    return out;
}

namespace {

// Escapes its text, so callers pass plain text; markup handed to it would show up as characters.
// The class marks text columns, and number cells go without it.
std::string cell(const std::string& text, bool number = false) {
    return std::string(number ? "<td>" : "<td class=\"text\">") + html_escape(text) + "</td>";
}

// Groups are numbered from 1 on the page but indexed from 0 in the data. The table of strays adds
// 1 in the same way, so both tables name a group alike.
void write_groups_table(std::ostream& out, const Comparison& c, const FleetSummary& f) {
    out << "<div class=\"table-wrap\"><table class=\"fleet-groups\"><thead><tr><th>group</th>"
           "<th class=\"text\">processor, memory</th><th>hosts</th><th class=\"text\">names</th>"
           "<th class=\"text\">median, robust sd, range</th></tr></thead><tbody>\n";
    for (std::size_t g = 0; g < f.groups.size(); ++g) {
        const FleetGroup& group = f.groups[g];
        std::vector<std::string> hosts;
        for (std::size_t run : group.runs) hosts.push_back(c.runs[run].label);
        std::string figures;  // one line each
        for (const auto& fig : group.figures) {
            // The div tags must survive, so the words are escaped here and the finished string
            // goes into the row directly instead of through cell, which would escape the tags too.
            figures +=
                "<div>" +
                html_escape(fig.title + ": " + format_figure(json_number(fig.median), fig.unit) +
                            " (sd " + format_figure(json_number(fig.robust_sd), fig.unit) + ", " +
                            format_figure(json_number(fig.least), fig.unit) + " to " +
                            format_figure(json_number(fig.greatest), fig.unit) + ")") +
                "</div>";
        }
        out << "<tr data-group=\"" << g + 1 << "\">" << cell(std::to_string(g + 1), true)
            << cell(group.identity) << cell(std::to_string(group.runs.size()), true)
            << "<td class=\"text names\">"
            << html_escape(some_names(hosts, fleet_page_summarised(c) ? 6 : 12)) << "</td>"
            << "<td class=\"text\">" << figures << "</td></tr>\n";
    }
    out << "</tbody></table></div>\n";
}

// The rule is printed even when no host strays, so that "None." can be understood on its own.
void write_stragglers_table(std::ostream& out, const Comparison& c, const FleetSummary& f) {
    out << "<h3>Hosts that stray from their group</h3>\n<p class=\"sub\">"
        << html_escape(fleet_rule()) << "</p>\n";
    if (f.stragglers.empty()) {
        out << "<p>None.</p>\n";
        return;
    }
    out << "<div class=\"table-wrap\"><table class=\"fleet-strays\"><thead><tr><th>#</th>"
           "<th class=\"text\">host</th><th>group</th><th class=\"text\">figure</th>"
           "<th>value</th><th>group median</th><th>from the median</th><th>robust sds</th>"
           "</tr></thead><tbody>\n";
    // Keeps the order of f.stragglers, and the number in the first column is the position in that
    // order.
    for (std::size_t k = 0; k < f.stragglers.size(); ++k) {
        const FleetStraggler& s = f.stragglers[k];
        char percent[48], sds[32];
        // The word comes from s.worse and not from the sign, since a positive distance is good for
        // a rate and bad for a time. A percent of -12.34 with worse set prints "-12.3 % slower".
        std::snprintf(percent, sizeof percent, "%+.1f %% %s", s.percent,
                      s.worse ? "slower" : "faster");
        std::snprintf(sds, sizeof sds, "%+.1f", s.robust_sds);
        out << "<tr data-run=\"" << html_escape(c.runs[s.run].label) << "\">"
            << cell(std::to_string(k + 1), true) << cell(c.runs[s.run].label)
            << cell(std::to_string(s.group + 1), true) << cell(s.title)
            << cell(format_figure(json(s.value), s.unit), true)
            << cell(format_figure(json(s.median), s.unit), true) << cell(percent, true)
            << cell(sds, true) << "</tr>\n";
    }
    out << "</tbody></table></div>\n";
}

}  // namespace

// Writes the headings, both tables, an empty slot per chart and the data, but no drawing code.
// That comes from fleet_script_html, which the page has to include as well.
std::string fleet_html(const Comparison& c) {
    if (!c.fleet) return "";
    const FleetSummary& f = *c.fleet;
    std::ostringstream out;
    out << "<h2 id=\"fleet\">Fleet: " << c.runs.size() << (c.runs.size() == 1 ? " host" : " hosts")
        << " in " << f.groups.size() << (f.groups.size() == 1 ? " group" : " groups") << "</h2>\n"
        << "<p class=\"sub\">Programs: " << html_escape(f.builds) << ".</p>\n";
    // The ranked strays first, where a large fleet's page opens.
    write_stragglers_table(out, c, f);
    out << "<h3>Groups of like machines</h3>\n";
    write_groups_table(out, c, f);
    // One object supplies both the slots and the embedded data, so there is a slot for each figure
    // that the script can find.
    const json data = fleet_chart_data(c);
    out << "<div class=\"grid two\">\n";
    for (const auto& fig : data["figures"]) {
        out << "<div class=\"card\"><h3>" << html_escape(fig["title"].get<std::string>())
            << "</h3><div class=\"sub\">each host a point within its group; the line is the "
               "group's median, the band the range within which a host does not stray</div>"
            << "<div data-fleet-slot=\"" << html_escape(fig["id"].get<std::string>())
            << "\"></div></div>\n";
    }
    // JSON inside a script element is not decoded as HTML, so html_escape would leave entities in
    // the strings. script_safe is used for this place instead.
    out << "</div>\n<script type=\"application/json\" id=\"benchkit-fleet\">"
        << script_safe(data.dump()) << "</script>\n";
    return out.str();
}

// The script text is the same for any fleet; the comparison just decides whether it is needed.
// What differs between pages is in the benchkit-fleet element.
std::string fleet_script_html(const Comparison& c) {
    if (!c.fleet) return "";
    return std::string("<script>") + fleet_script + "</script>\n";
}

}  // namespace benchkit
