// The steps of one matrix, shared by its files: the presets asked for, their builds, the rounds
// of runs, the looks between rounds and the comparison at the end.
#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "matrix/matrix.h"
#include "process/process.h"
#include "run/run.h"

namespace benchkit {

// One preset of the matrix and what became of it.
struct Entry {
    ConfigurePreset preset;
    std::filesystem::path build_dir;
    std::string status = "pending";  // skipped, failed, built, ran, interrupted
    std::string reason;
    std::filesystem::path results_file;
    bool passed = false;
    std::string history_error;  // why its run is not in the history store
};

// The builds' order in each round, by preset, as matrix.json records it; with --until-decided
// the plan of looks, what each look left undecided, and why the rounds stopped.
struct RoundsRecord {
    long long seed = 0;
    std::vector<std::vector<std::string>> order;
    nlohmann::json looks = nlohmann::json::array();    // {"round", "look", "undecided": [...]}
    nlohmann::json decided = nlohmann::json::array();  // the first look that decided each figure
    std::string stopped;  // decided, max rounds, budget, interrupted
};

// ---- presets and skipping (presets.cpp, toolchain.cpp)

// The entries of the presets asked for, each with its build folder; false with the error when
// a preset is not there.
bool plan_entries(const MatrixSettings& s, std::vector<Entry>& entries, std::string& error);
// The line of a tool's output that says what went wrong: the first error line, else the last.
std::string telling_line(const std::string& out, const std::string& err);

// ---- building (building.cpp)

// <out_dir>/matrix-<date>-<time>, or with -2, -3 … when one was made in the same second.
bool make_matrix_folder(const std::filesystem::path& out_dir, std::filesystem::path& folder,
                        std::string& error);
// "[2/5] clang: configure"
std::string step_label(std::size_t index, std::size_t count, const std::string& what);
// The preset's toolchain checked, then configured and built: its status skipped, failed or built.
void configure_and_build(const MatrixSettings& s, const std::filesystem::path& cmake,
                         const std::filesystem::path& logs, StatusLine& status, Entry& e,
                         std::size_t index, std::size_t count);

// ---- rounds (rounds.cpp) and the looks between them (looks.cpp)

// Runs every build that was built in interleaved rounds; true when any build failed, did not
// pass or did not run.
bool run_builds_in_rounds(const MatrixSettings& s, const std::filesystem::path& folder,
                          StatusLine& status, std::vector<Entry>& entries, RoundsRecord& record);
// One look at the rounds so far (--until-decided): appended to the record; true when no
// headline figure is left undecided.
bool look_at_rounds(const MatrixSettings& s, const std::vector<Entry>& entries,
                    const std::vector<std::size_t>& active,
                    const std::vector<RunContextHandle>& sessions, int round, int look,
                    RoundsRecord& record, StatusLine& status);
// A seed from the system, within the integers a JSON reader keeps exactly.
long long drawn_seed();

// ---- comparing (comparing.cpp)

// The comparison of every build that ran, with the skipped and failed ones as notes, in the
// matrix folder; false with the error when none ran or the files cannot be written.
bool compare_builds(const std::vector<Entry>& entries, MatrixOutcome& outcome, bool& trouble,
                    double equivalence_percent, int looks);

}  // namespace benchkit
