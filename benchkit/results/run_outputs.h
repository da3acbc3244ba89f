// What a run's files (results.json, results.csv, summary.md, summary.html) are written from, so
// that all of them say the same: the document as a reader of results.json reads it, the JSON
// itself, and where results.json goes (the run's page names it).
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "results/document.h"

namespace benchkit {

struct RunOutputs {
    ResultsDocument document;
    nlohmann::json results;
    std::filesystem::path results_file;
};

// The run's record as the outputs read it: `results` read back as a document.
RunOutputs run_outputs(const nlohmann::json& results, const std::filesystem::path& results_file);

// results.json: the JSON indented by two, invalid UTF-8 replaced, a line break at the end.
bool write_results_json(const RunOutputs& run, std::ostream& out, std::string& reason);

}  // namespace benchkit
