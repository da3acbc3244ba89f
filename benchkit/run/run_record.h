// What one `benchkit run` did, assembled into results.json, and the run folder's result files
// written from it.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "results/results.h"
#include "run/kit_run.h"
#include "run/run_context.h"
#include "run/warnings.h"

namespace benchkit {

// Every figure of the programs' measured runs, program by program.
std::vector<Figure> program_figures(const std::vector<ProgramRecord>& records);

// The run as results.json records it; `failures`: the run's own, the copies' are added.
ResultsDocument results_document(const RunPlan& plan, const RunRecord& execution,
                                 const std::vector<Warning>& warnings,
                                 std::vector<Failure> failures,
                                 const std::filesystem::path& folder_name);
// results.csv, summary.md and results.json into the run folder (outcome.folder), each written
// whole from the document; a file that cannot be written fails the run, is named in
// outcome.write_error and recorded in the document.
void write_run_files(RunOutcome& outcome, ResultsDocument& document);

}  // namespace benchkit
