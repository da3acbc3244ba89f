// The files of a run folder besides the programs' own output: results.csv and summary.md are
// made from the results.json object, so all three always agree.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/figures.h"
#include "core/parsers.h"
#include "core/validation.h"

namespace benchkit {

// 2 added "copies" (runs of several copies at once); a schema-1 file reads as one without them.
inline constexpr int results_schema_version = 2;
inline constexpr int oldest_results_schema = 1;

// The "figures" list: one object per figure with value (median), samples and statistics.
nlohmann::json figures_json(const std::vector<Figure>& figures);
// The thresholds behind the "noisy" and "outliers" members, for results.json.
nlohmann::json spread_rules_json();
// The known values of a results.json figure's "samples".
std::vector<double> known_samples(const nlohmann::json& figure);
nlohmann::json failures_json(const std::vector<Failure>& failures);

nlohmann::json to_json(const WhetOutput& w);
nlohmann::json to_json(const DhryOutput& d);
nlohmann::json to_json(const SortOutput& s);
nlohmann::json to_json(const ResizeOutput& r);

// Writes the text as the file's whole content: into a temporary file beside it, flushed to
// disk and renamed into place, so that a reader sees the old file or the complete new one, never
// half of one. False with "cannot write <file>: <reason>" in `error` when any step fails.
bool write_file(const std::filesystem::path& file, const std::string& text, std::string& error);

// Long form, one line per figure: program,figure,value,unit and the spread of the samples
// (n,median,mean,sd,min,max,cv).
std::string results_csv(const nlohmann::json& results);
// The short summary: build, machine, verdict, warnings and the main figures as tables.
std::string summary_markdown(const nlohmann::json& results);

// A Markdown table whose columns are padded to one width, so that it reads on a terminal too.
// `right`: which columns hold numbers.
// The non-empty parts, separator between them.
std::string join(const std::vector<std::string>& parts, const std::string& separator);

std::string markdown_table(const std::vector<std::string>& header,
                           const std::vector<std::vector<std::string>>& rows,
                           const std::vector<bool>& right);

// A number for people: with `decimals` known, as many decimals as the program printed; else
// counts whole, from 100000 one decimal, else three decimals, below 1 four significant digits;
// "n/a" when null.
std::string format_figure(const nlohmann::json& value, const std::string& unit = "",
                          int decimals = -1);
// A number for a CSV cell: the printed decimals when known, else the shortest form that reads
// back exactly; empty when null.
std::string csv_number(const nlohmann::json& value, int decimals = -1);

}  // namespace benchkit
