// The comparison's three files, in a folder that holds no earlier comparison.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "compare/compare.h"
#include "compare/html_report.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;

// Builds all four texts first, then writes them in array order and stops at the first write that
// fails. Files written before that point stay in the folder, so false can mean a partial set.
// Existing contents of the folder are not checked here; fresh_comparison_folder does that.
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

// Tries folder, then folder-2, folder-3 and so on up to folder-999. Returns an empty path with
// error set when none can be used.
fs::path fresh_comparison_folder(const fs::path& folder, std::string& error) {
    std::error_code ec;
    // The result in ec is not looked at: if the parent is still missing, mkdir below fails and
    // reports it.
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
        for (const char* name :
             {"comparison.md", "comparison.csv", "comparison-long.csv", "comparison.html"})
            used = used || fs::exists(candidate / name, ec);
        // EEXIST also comes back for a plain file of that name, which is passed over for the next
        // number.
        if (!used && fs::is_directory(candidate, ec)) return candidate;
    }
    error = "too many comparison folders named " + folder.string();
    return {};
}

}  // namespace benchkit
