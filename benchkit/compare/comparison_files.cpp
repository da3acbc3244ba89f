// The comparison's files, one per writer, in a folder that holds no earlier comparison.
#include "compare/compare.h"
#include "compare/html_report.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;

const std::vector<OutputWriter<Comparison>>& comparison_writers() {
    static const std::vector<OutputWriter<Comparison>> writers = {
        {"comparison.md", write_comparison_markdown},
        {"comparison.csv", write_comparison_csv},
        {"comparison-long.csv", write_comparison_long_csv},
        {"comparison.html", write_comparison_html},
    };
    return writers;
}

bool write_comparison_files(const Comparison& c, const fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder.string() + ": " + ec.message();
        return false;
    }
    return write_outputs(comparison_writers(), c, folder, error);
}

namespace {

// A folder made for it beforehand is fine, as long as it holds no comparison yet.
bool holds_no_comparison(const fs::path& folder) {
    std::error_code ec;
    for (const auto& writer : comparison_writers())
        if (fs::exists(folder / writer.file_name, ec)) return false;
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
