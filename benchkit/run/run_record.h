// What one `benchkit run` did, assembled into results.json, and the run folder's result files
// written from it.
#pragma once

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "results/results.h"
#include "run/kit_run.h"
#include "run/run_context.h"
#include "run/warnings.h"

namespace benchkit {

// What ran and what was seen around it.
struct RunExecution {
    std::vector<ProgramRecord> records;
    std::optional<CopiesOutcome> copies;
    MachineInfo machine;
    BuildInfo build;
    std::optional<double> busy_before, busy_during;
    LoadAverage load_before, load_after;
    std::time_t started = 0, finished = 0;
    double programs_seconds = 0, wall_seconds = 0;
    // After an interrupt: the signal, where it came and what did not run.
    int interrupted_by = 0;
    std::string interrupted_during;
    std::vector<std::string> not_run;
    // With --instructions: how the counts were made (results.json's run.counting).
    nlohmann::json counting;
};

// The run as it was asked for.
struct RunSummary {
    const RunSettings& settings;
    std::filesystem::path build_dir;
    bool copies = false;
    std::vector<std::string> programs;
};

// Every figure of the programs' measured runs, program by program.
std::vector<Figure> program_figures(const std::vector<ProgramRecord>& records);

// The run as results.json records it; `failures`: the run's own, the copies' are added.
ResultsDocument results_document(const RunSummary& summary, const RunExecution& execution,
                                 const std::vector<Warning>& warnings,
                                 std::vector<Failure> failures,
                                 const std::filesystem::path& folder_name);
// results.csv, summary.md and results.json into the run folder (outcome.folder), each written
// whole from the document; a file that cannot be written fails the run, is named in
// outcome.write_error and recorded in the document.
void write_run_files(RunOutcome& outcome, ResultsDocument& document);

}  // namespace benchkit
