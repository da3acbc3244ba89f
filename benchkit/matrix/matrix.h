// `benchkit matrix`: configures and builds the kit's variant presets whose toolchain this machine
// has, runs `benchkit run` on each build in turn and ends with the comparison of all runs.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "run/run.h"
#include "stats/stats.h"

namespace benchkit {

// The builds set side by side when none are named: the reference build, GCC tuned for the host,
// clang, whetbench's four x87 variants and an unoptimised build.
inline const std::vector<std::string> matrix_default_presets = {
    "release",      "gcc-native",    "clang",           "x87-rounded",
    "x87-extended", "x87-double-pc", "x87-ms-multiply", "debug-O0",
    "windows-x64",  "windows-x87-rounded", "windows-x87-extended", "windows-x87-double-pc",
    "windows-x87-ms-multiply"};

// A configure preset with its inherited settings resolved.
struct ConfigurePreset {
    std::string name, display_name;
    bool hidden = false;
    std::string binary_dir;                    // macros expanded; empty when none is set
    std::map<std::string, std::string> cache;  // cacheVariables, own over inherited
    std::string toolchain_file;                // toolchainFile, macros expanded; empty: none
    // What starts the preset's programs on this machine: "wine" for a toolchain that builds
    // Windows executables (its file sets CMAKE_SYSTEM_NAME to Windows); empty: they run natively.
    std::string launcher;
};

// Reads CMakePresets.json (and CMakeUserPresets.json when present) of a source folder.
bool read_configure_presets(const std::filesystem::path& source_dir,
                            std::vector<ConfigurePreset>& presets, std::string& error);

// The compiler and the flags a preset compiles with (CMAKE_CXX_FLAGS and those of its build
// type, with CMake's default flags where the preset sets none). The compiler is the cache's, else
// the one its toolchain file sets, else c++.
std::string preset_compiler(const ConfigurePreset& p);
std::string preset_flags(const ConfigurePreset& p);

struct ToolchainCheck {
    bool usable = false;
    std::string compiler_path;
    std::string reason;  // why not, for people
};

// Can this machine build and run a small C++ program with this compiler and these flags? A -m32
// build, for one, needs the 32-bit runtime libraries. `scratch`: a folder for the trial.
// With a launcher (a Windows toolchain), the program is linked statically as an .exe and the
// launcher must be on this machine and answer --version.
ToolchainCheck check_toolchain(const std::string& compiler, const std::string& flags,
                               const std::filesystem::path& scratch,
                               const std::string& launcher = "");

struct MatrixSettings {
    std::filesystem::path source_dir;  // holds CMakePresets.json
    std::vector<std::string> presets;  // empty: matrix_default_presets
    std::filesystem::path build_root;  // empty: each preset's own build folder
    std::vector<std::string> defines;  // NAME=VALUE, added to every configure
    int jobs = 0;                      // build parallelism; 0: the build tool's own
    RunSettings run;                   // out_dir: where the matrix folder is made
    // The seed of the builds' order in every round; empty: one drawn from the system.
    std::optional<long long> round_seed;
    // A paired ratio shown within this many percent of 1 is equivalent.
    double equivalence_percent = default_equivalence_percent;
    // --until-decided: rounds are added, from the plan's first look to its last, until every
    // headline figure of every build against the first is faster, slower or equivalent at the
    // plan's level per look, or the budget (seconds of rounds) ends.
    std::optional<LookPlan> until_decided;
    std::optional<double> budget_seconds;
};

// The builds' order in each of `rounds` rounds: a shuffle of 0 … builds-1 per round, drawn from
// the seed with the same draws on every standard library.
std::vector<std::vector<std::size_t>> round_orders(long long seed, std::size_t builds, int rounds);

struct MatrixOutcome {
    int exit_status = 2;  // 0 all ran and passed, 1 a build or check failed, 2 nothing ran,
                          // 3 a run not stored in the history, 128 + the signal when interrupted
    int interrupted_by = 0;
    std::string error;
    std::filesystem::path folder;  // results/matrix-<date>-<time>
    std::string markdown;          // the comparison
    // The builds whose runs the history store did not take: "PRESET: why".
    std::vector<std::string> not_stored;
};

MatrixOutcome run_matrix(const MatrixSettings& settings);

// The source folder when none is given: the current one when it has CMakePresets.json, else the
// source of the build this benchkit belongs to.
std::filesystem::path default_source_dir();

}  // namespace benchkit
