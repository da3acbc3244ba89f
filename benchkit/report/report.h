// The files of a run folder besides the programs' own output and results.json: results.csv and
// summary.md are made from the results document, so all three always agree.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "results/document.h"
#include "results/run_outputs.h"

namespace benchkit {

// Long form, one line per figure: program,figure,value,unit and the spread of the samples
// (n,median,mean,sd,min,max,cv).
std::string results_csv(const ResultsDocument& results);
// The short summary: build, machine, verdict, warnings and the main figures as tables.
std::string summary_markdown(const ResultsDocument& results);
// The summary's section about the copies of a run; empty when it ran none.
std::string copies_summary_markdown(const ResultsDocument& results);
// A run of instruction counts (--instructions): how they were counted and every count per unit
// of work; "" for a timed run.
std::string counts_summary_markdown(const ResultsDocument& results);

// results.csv and summary.md as the run's writers (util/output.h).
bool write_results_csv(const RunOutputs& run, std::ostream& out, std::string& reason);
bool write_summary_markdown(const RunOutputs& run, std::ostream& out, std::string& reason);

// The same of a results.json object, read as a document.
std::string results_csv(const nlohmann::json& results);
std::string summary_markdown(const nlohmann::json& results);
std::string copies_summary_markdown(const nlohmann::json& results);

}  // namespace benchkit
