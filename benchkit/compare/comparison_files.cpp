// The comparison's three files, in a folder that holds no earlier comparison.
#include "compare/compare.h"
#include "compare/html_report.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;

bool write_comparison_files(const Comparison& c, const fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder.string() + ": " + ec.message();
        return false;
    }
    const std::pair<const char*, std::string> files[] = {
        {"comparison.md", comparison_markdown(c)},
        {"comparison.csv", comparison_csv(c)},
        {"comparison-long.csv", comparison_long_csv(c)},
        {"comparison.html", comparison_html(c)},
    };
    for (const auto& [name, text] : files) {
        if (!write_file(folder / name, text, error)) return false;
    }
    return true;
}

namespace {

// A folder made for it beforehand is fine, as long as it holds no comparison yet.
bool holds_no_comparison(const fs::path& folder) {
    std::error_code ec;
    for (const char* name :
         {"comparison.md", "comparison.csv", "comparison-long.csv", "comparison.html"})
        if (fs::exists(folder / name, ec)) return false;
    return true;
}

}  // namespace

fs::path fresh_comparison_folder(const fs::path& folder, std::string& error) {
    std::error_code ec;
    if (!folder.parent_path().empty()) fs::create_directories(folder.parent_path(), ec);
    return fresh_folder(folder, "too many comparison folders named " + folder.string(), error,
                        holds_no_comparison);
}

}  // namespace benchkit
