// The page of one run, summary.html in its folder: the comparison page of that run alone, with
// the same script and style, titled after the run.
#include "compare/compare.h"
#include "compare/html_report.h"

namespace benchkit {

std::string run_page_html(const ResultsDocument& results, const std::filesystem::path& file) {
    return comparison_html(compare_runs({LoadedRun{file, results}}),
                           "benchkit run " + results.run.folder);
}

bool write_run_page(const RunOutputs& run, std::ostream& out, std::string&) {
    out << run_page_html(run.document, run.results_file);
    return true;
}

}  // namespace benchkit
