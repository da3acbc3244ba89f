/*
 * Pairs a run's JSON with its typed reading, then prints the untouched JSON.
 */
#include "results/run_outputs.h"

namespace benchkit {

RunOutputs run_outputs(const nlohmann::json& results, const std::filesystem::path& results_file) {
    // Mistyped members become defaults in the document only.
    return {results.get<ResultsDocument>(), results, results_file};
}

bool write_results_json(const RunOutputs& run, std::ostream& out, std::string&) {
    // The default strict handler would throw on invalid UTF-8.
    out << run.results.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return true;
}

}  // namespace benchkit
