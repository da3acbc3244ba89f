// The comparison's files, one per writer, in a folder that holds no earlier comparison.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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

fs::path fresh_comparison_folder(const fs::path& folder, std::string& error) {
    std::error_code ec;
    if (!folder.parent_path().empty()) fs::create_directories(folder.parent_path(), ec);
    for (int n = 1; n < 1000; ++n) {
        const fs::path candidate =
            n == 1 ? folder : fs::path(folder.string() + "-" + std::to_string(n));
        if (mkdir(candidate.c_str(), 0777) == 0) return candidate;
        if (errno != EEXIST) {
            error = "cannot create " + candidate.string() + ": " + std::strerror(errno);
            return {};
        }
        // A folder made for it beforehand is fine, as long as it holds no comparison yet.
        bool used = false;
        for (const auto& writer : comparison_writers())
            used = used || fs::exists(candidate / writer.file_name, ec);
        if (!used && fs::is_directory(candidate, ec)) return candidate;
    }
    error = "too many comparison folders named " + folder.string();
    return {};
}

}  // namespace benchkit
