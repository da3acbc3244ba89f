/*
 * Builds the history page: for each program with a headline figure it asks figure_series for the
 * stored series, turns them into one JSON document, and writes that document, with the embedded
 * style and script, into a single HTML file. write_history_page gathers the data before it touches
 * the disk, so a query that fails creates no folder and writes no page. Each point carries the
 * link to its run's own page, or null, worked out relative to the folder the page will be written
 * to.
 */
#include "history/history_page.h"

#include <cctype>
#include <sstream>
#include <string_view>

#include "history/store_database.h"
#include "history_page_assets.h"
#include "programs/programs.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A relative URL is taken as it stands: only bytes outside the unreserved set are escaped.
std::string url_path(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned: isalnum is undefined for negative values, and the shift below
    // must give 0 to 15 as an index into hex. A space (0x20) becomes %20, and a two-byte UTF-8
    // letter becomes two escapes.
    for (unsigned char ch : path) {
        if (std::isalnum(ch) ||
            std::string_view("-._~/").find(static_cast<char>(ch)) != std::string_view::npos) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// The link from the page to a run's own page (summary.html in its folder), relative so that the
// page and the results can move together; null where that page is not there. The store knows a
// run by its folder.
json run_page_href(HistoryStore& store, long long run_id, const fs::path& page_dir) {
    Statement s(store.db.get(), "SELECT folder FROM runs WHERE id = ?");
    s.bind(1, run_id);
    if (!s.row()) return nullptr;
    std::error_code ec;
    const fs::path page = fs::path(s.text(0)) / "summary.html";
    if (!fs::is_regular_file(page, ec)) return nullptr;
    // lexically_relative compares the paths as text only, so both are first made absolute with
    // links and dots resolved. The weak form is needed for page_dir, which need not exist yet:
    // write_history_page makes it after the links are worked out. From /r/history to
    // /r/a/summary.html the link is ../a/summary.html.
    const fs::path from = fs::weakly_canonical(fs::absolute(page_dir, ec), ec);
    const fs::path to = fs::weakly_canonical(fs::absolute(page, ec), ec);
    if (ec) return nullptr;
    return url_path(to.lexically_relative(from).generic_string());
}

json series_json(HistoryStore& store, const fs::path& page_dir, const std::string& figure,
                 const std::string& title, const FigureSeries& s) {
    json points = json::array(), changes = json::array();
    for (const auto& p : s.points) {
        std::string interval;
        if (p.low && p.high)
            interval =
                "[" + format_figure(json_number(p.low)) + ", " +
                format_figure(json_number(p.high)) + "] " +
                (p.interval_is_range
                     ? "least to greatest of " + std::to_string(p.run.samples.size()) + " samples"
                     : "95 % interval of the median of " + std::to_string(p.run.samples.size()));
        points.push_back({{"run", p.run_id},
                          {"name", p.name},
                          {"started", p.started},
                          {"revision", p.revision},
                          {"compiler", p.compiler_version},
                          {"value", json_number(p.value)},
                          {"low", json_number(p.low)},
                          {"high", json_number(p.high)},
                          {"text", format_figure(json_number(p.value), s.unit)},
                          {"interval", interval},
                          {"page", run_page_href(store, p.run_id, page_dir)}});
    }
    // c.index counts runs of the series, and figure_series gives one run per point in the same
    // order, so it indexes points directly.
    for (const auto& c : s.changes) {
        changes.push_back({{"run", s.points[c.index].run_id},
                           {"ratio", json_number(c.ratio)},
                           {"low", json_number(c.low)},
                           {"high", json_number(c.high)},
                           {"text", change_text(c)}});
    }
    // The key holds the machine's id and the series' place in its figure's list, so it tells two
    // series of one figure apart.
    return {{"id", figure + "-" + s.key},
            {"title", title},
            {"machine", s.machine},
            {"build", s.build},
            {"unit", s.unit},
            {"points", points},
            {"changes", changes}};
}

}  // namespace

json history_page_data(HistoryStore& store, const RunFilter& filter, const fs::path& page_dir,
                       std::string& error) {
    json figures = json::array();
    for (const auto& p : program_registry()) {
        if (!p.headline) continue;
        const std::string figure = p.name + "." + p.headline->figure;
        std::vector<FigureSeries> series;
        // figure_series starts its message with "no figure" when the name is not stored; the test
        // below depends on that wording, and a message that starts otherwise ends the whole page.
        std::string missing;
        // A figure no stored run has is shown as such, not an error.
        if (!figure_series(store, figure, filter, series, missing) &&
            missing.rfind("no figure", 0) != 0) {
            error = missing;
            return nullptr;
        }
        json list = json::array();
        for (const auto& s : series)
            list.push_back(series_json(store, page_dir, figure, p.headline->title, s));
        figures.push_back({{"figure", figure},
                           {"title", p.headline->title},
                           {"better", p.headline->better},
                           {"series", list}});
    }
    return {{"figures", figures}};
}

bool write_history_page(HistoryStore& store, const RunFilter& filter, const fs::path& dir,
                        std::string& error) {
    const json data = history_page_data(store, filter, dir, error);
    // Null stands for failure alone: on success the data is an object, even when its list of
    // figures is empty.
    if (data.is_null()) return false;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    // The JSON sits inside a script element, where HTML escapes are not decoded, so it goes
    // through script_safe and not through html_escape as the path does.
    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        << "<title>benchkit history</title>\n<style>" << history_page_style
        << "</style>\n</head>\n<body>\n<header><h1>benchkit history</h1>\n<p>"
        << html_escape(store.path.string())
        << "</p>\n<p><label>machine <select id=\"machine\"><option value=\"\">all</option>"
        << "</select></label><label>build <select id=\"build\"><option value=\"\">all</option>"
        << "</select></label></p></header>\n<main>\n<div id=\"render-errors\"></div>\n"
        << "<div id=\"charts\"></div>\n<div id=\"tip\" role=\"tooltip\" hidden></div>\n</main>\n"
        << "<script type=\"application/json\" id=\"history-data\">" << script_safe(data.dump())
        << "</script>\n<script>" << history_page_script << "</script>\n</body>\n</html>\n";
    return write_file(dir / "history.html", out.str(), error);
}

}  // namespace benchkit
