// Options that several commands share, each defined once: the repetition settings and the
// settings of the programs' runs, and the checks that name what a value must be.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>

#include "run/run.h"

namespace benchkit {

// --repeat, --warmup, --target-cv, --min-runs, --max-runs and --repeat-whetbench, for run and
// matrix alike; the error the options cannot catch alone ("" when none).
void add_repetition_options(CLI::App& cmd, RunSettings& settings);
std::string repetition_settings_error(const RunSettings& settings);

// --only, --dhrybench-target-ms, --resizebench-target-ms and --time-limit, for run and matrix.
void add_program_options(CLI::App& cmd, RunSettings& settings);

// --history PATH: the history store (default: BENCHKIT_HISTORY, else results/history.sqlite
// beside the run folders).
void add_history_option(CLI::App& cmd, std::filesystem::path& history_file);

// Option checks that name what is wanted: a whole number of at least 1; a finite number from
// `low` to `high`.
CLI::Validator whole_number_from_one();
// A whole number written in decimal digits, from `low` to `high`; use with transform(), which
// hands the option the number as read.
CLI::Validator whole_number_in(int low, int high);
// Anything but an empty value; `what` says what the option takes.
CLI::Validator not_empty(const std::string& what);
CLI::Validator finite_number_from(double low, double high, const std::string& what);
// --equivalence PERCENT: the margin within which a ratio shown is equivalent.
void add_equivalence_option(CLI::App& cmd, double& percent);

}  // namespace benchkit
