// The files of a run folder besides the programs' own output and results.json: results.csv and
// summary.md are made from the results.json object, so all three always agree.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace benchkit {

// Long form, one line per figure: program,figure,value,unit and the spread of the samples
// (n,median,mean,sd,min,max,cv).
std::string results_csv(const nlohmann::json& results);
// The short summary: build, machine, verdict, warnings and the main figures as tables.
std::string summary_markdown(const nlohmann::json& results);
// The summary's section about the copies of a results.json; empty when it ran none.
std::string copies_summary_markdown(const nlohmann::json& results);

}  // namespace benchkit
