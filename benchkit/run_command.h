// The `run` subcommand: command-line options onto benchkit::run_kit.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "core/kit_run.h"

namespace benchkit {

// --repeat, --warmup, --target-cv, --min-runs, --max-runs and --repeat-whetbench, for run and
// matrix alike; the error the options cannot catch alone ("" when none).
void add_repetition_options(CLI::App& cmd, RunSettings& settings);
std::string repetition_settings_error(const RunSettings& settings);

// Adds `run` to the app; when it runs, its exit status lands in `exit_status`.
void add_run_command(CLI::App& app, int& exit_status);

// Option checks that name what is wanted, shared by run and matrix: a whole number of at least 1;
// a finite number from `low` to `high`.
CLI::Validator whole_number_from_one();
CLI::Validator finite_number_from(double low, double high, const std::string& what);

}  // namespace benchkit
