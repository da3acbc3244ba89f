// The summary's part for a run of instruction counts: how they were counted and every count per
// unit of work, a row per stretch of work, a column per event.
#include <map>
#include <sstream>

#include "report/report.h"
#include "results/results.h"
#include "util/util.h"

namespace benchkit {

using nlohmann::json;

namespace {

// "N1.instructions" -> {"N1", "instructions"}; "instructions" -> {"", "instructions"}.
std::pair<std::string, std::string> work_and_event(const std::string& figure) {
    // The last dot divides, so a stretch of work whose own name holds dots stays whole:
    // "a.b.d1_misses" gives "a.b" and "d1_misses".
    const std::size_t dot = figure.rfind('.');
    if (dot == std::string::npos) return {"", figure};
    return {figure.substr(0, dot), figure.substr(dot + 1)};
}

// Whatever matches none of the three names takes the last title, so an event added to the list in
// counts_summary_markdown needs its own line here.
const char* event_title(const std::string& event) {
    if (event == "instructions") return "instructions";
    if (event == "d1_misses") return "D1 misses";
    if (event == "ll_misses") return "LL misses";
    return "mispredicted branches";
}

}  // namespace

std::string counts_summary_markdown(const ResultsDocument& results) {
    if (!results.run.counting || !results.run.counting->is_object()) return "";
    const json& counting = *results.run.counting;
    std::ostringstream out;
    out << "Counted under " << markdown_cell(counting.value("counting", "valgrind")) << ".\n";
    if (counting.contains("caches") && counting["caches"].is_array()) {
        for (const auto& cache : counting["caches"]) {
            if (cache.is_string())
                out << "- simulated " << markdown_cell(cache.get<std::string>()) << "\n";
        }
    }
    const std::vector<std::string> events = {"instructions", "d1_misses", "ll_misses",
                                             "mispredicts"};
    // Rows in the order the figures came, one per program and stretch of work.
    std::vector<std::pair<std::string, std::string>> order;
    // The map sorts its keys, so order alone keeps the sequence in which the rows first appeared.
    std::map<std::pair<std::string, std::string>, std::map<std::string, std::string>> cells;
    std::map<std::string, bool> present;
    for (const RecordedFigure& f : results.figures) {
        if (!is_count_unit(f.unit)) continue;
        const auto [work, event] = work_and_event(f.figure);
        const auto key = std::make_pair(f.program, work);
        // Tested before the assignment below, which creates the entry; the other way round order
        // would stay empty and no table would be written.
        if (!cells.count(key)) order.push_back(key);
        cells[key][event] = format_figure(json_number(f.value), f.unit, f.decimals.value_or(-1));
        present[event] = true;
    }
    // value returns a copy; the reference keeps it alive for this loop and the row lookups below,
    // and a missing member reads as an empty object.
    const json& programs = counting.value("programs", json::object());
    for (const auto& [program, facts] : programs.items()) {
        if (facts.is_object() && facts.contains("not_judged")) {
            out << "- " << program << ": "
                << markdown_cell(facts["not_judged"].value("reason", "")) << "\n";
        }
    }
    // How the run was counted and the reasons above are still reported when no figure has a count
    // unit.
    if (order.empty()) return out.str();
    std::vector<std::string> header = {"program", "work", "per"};
    std::vector<bool> right = {false, false, false};
    for (const auto& e : events) {
        // Events that no figure reported get no column; the rows repeat this same test, which
        // keeps header, alignment and cells equal in number.
        if (!present[e]) continue;
        header.push_back(event_title(e));
        right.push_back(true);
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& key : order) {
        const json& facts = programs.value(key.first, json::object());
        std::vector<std::string> row = {key.first, key.second.empty() ? "all" : key.second,
                                        facts.value("unit_of_work", "")};
        for (const auto& e : events) {
            if (!present[e]) continue;
            // An event may be known for one row and not for another: the column then stands, and
            // find leaves the gap as "n/a".
            const auto it = cells[key].find(e);
            row.push_back(it == cells[key].end() ? "n/a" : it->second);
        }
        rows.push_back(std::move(row));
    }
    out << "\n" << markdown_table(header, rows, right) << "\n";
    return out.str();
}

}  // namespace benchkit
