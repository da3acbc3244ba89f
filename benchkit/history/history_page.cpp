#include "history/history_page.h"

#include <sstream>

#include "history_page_assets.h"
#include "programs/programs.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json series_json(const std::string& figure, const std::string& title, const FigureSeries& s) {
    json points = json::array(), changes = json::array();
    for (const auto& p : s.points) {
        std::string text = format_figure(json_number(p.value), s.unit);
        if (p.low && p.high)
            text += " [" + format_figure(json_number(p.low)) + ", " +
                    format_figure(json_number(p.high)) + "]";
        points.push_back({{"run", p.run_id},
                          {"started", p.started},
                          {"revision", p.revision},
                          {"value", json_number(p.value)},
                          {"low", json_number(p.low)},
                          {"high", json_number(p.high)},
                          {"text", text}});
    }
    for (const auto& c : s.changes) {
        changes.push_back({{"run", s.points[c.index].run_id},
                           {"ratio", json_number(c.ratio)},
                           {"low", json_number(c.low)},
                           {"high", json_number(c.high)},
                           {"text", change_text(c)}});
    }
    return {{"id", figure + "-" + s.key},
            {"title", title},
            {"machine", s.machine},
            {"build", s.build},
            {"unit", s.unit},
            {"points", points},
            {"changes", changes}};
}

}  // namespace

json history_page_data(HistoryStore& store, const RunFilter& filter, std::string& error) {
    json figures = json::array();
    for (const auto& p : program_registry()) {
        if (!p.headline) continue;
        const std::string figure = p.name + "." + p.headline->figure;
        std::vector<FigureSeries> series;
        std::string missing;
        // A figure no stored run has is shown as such, not an error.
        if (!figure_series(store, figure, filter, series, missing) &&
            missing.rfind("no figure", 0) != 0) {
            error = missing;
            return nullptr;
        }
        json list = json::array();
        for (const auto& s : series) list.push_back(series_json(figure, p.headline->title, s));
        figures.push_back({{"figure", figure},
                           {"title", p.headline->title},
                           {"better", p.headline->better},
                           {"series", list}});
    }
    return {{"figures", figures}};
}

bool write_history_page(HistoryStore& store, const RunFilter& filter, const fs::path& dir,
                        std::string& error) {
    const json data = history_page_data(store, filter, error);
    if (data.is_null()) return false;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<title>benchkit history</title>\n<style>" << history_page_style
        << "</style>\n</head>\n<body>\n<header><h1>benchkit history</h1>\n<p>"
        << html_escape(store.path.string())
        << "</p>\n<p><label>machine <select id=\"machine\"><option value=\"\">all</option>"
        << "</select></label><label>build <select id=\"build\"><option value=\"\">all</option>"
        << "</select></label></p></header>\n<main>\n<div id=\"render-errors\"></div>\n"
        << "<div id=\"charts\"></div>\n</main>\n"
        << "<script type=\"application/json\" id=\"history-data\">" << script_safe(data.dump())
        << "</script>\n<script>" << history_page_script << "</script>\n</body>\n</html>\n";
    return write_file(dir / "history.html", out.str(), error);
}

}  // namespace benchkit
