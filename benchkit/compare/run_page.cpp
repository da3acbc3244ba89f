// The page of one run, summary.html in its folder: the comparison page of that run alone, with
// the same script and style, titled after the run.
#include "compare/compare.h"
#include "compare/html_report.h"
#include "util/util.h"

namespace benchkit {

std::string run_page_html(const ResultsDocument& results, const std::filesystem::path& file) {
    const Comparison c = compare_runs({LoadedRun{file, results}});
    std::string page = comparison_html(c);
    // The title, in the head and the heading, names the run instead of a comparison of one.
    const std::string compared = html_escape("benchkit compare: 1 run");
    const std::string run = html_escape("benchkit run " + results.run.folder);
    for (std::size_t at = page.find(compared); at != std::string::npos;
         at = page.find(compared, at + run.size()))
        page.replace(at, compared.size(), run);
    return page;
}

}  // namespace benchkit
