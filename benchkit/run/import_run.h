// `benchkit import`: a folder of the programs' saved outputs, taken where benchkit did not run
// them (a Windows machine, say), read and validated as a run's outputs are and recorded as a run
// folder with what benchkit cannot know of the machine and the build marked unknown.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run/kit_run.h"

namespace benchkit {

struct ImportSettings {
    std::filesystem::path from;  // the folder of saved outputs
    std::filesystem::path out_dir = "results";
    // The build whose programs made the outputs (its compiler facts are recorded); empty: none.
    std::filesystem::path build_dir;
    std::string build_label;  // names the build (and the run folder); default its folder's name
    // What is known of the machine the outputs were taken on; empty (0): unknown.
    std::string machine, cpu_model, os;
    int processors = 0;
    std::filesystem::path history_file;  // as for run: empty is BENCHKIT_HISTORY, else beside
};

// One saved run of a program found in the folder, by the file naming contract:
// <program>[.<n>].stdout or .txt its standard output, .stderr its standard error and .status its
// exit status, names compared without regard to case.
struct SavedRun {
    std::string program;
    int repetition = 1;
    bool numbered = false;  // named <program>.<n>.*: the run folder keeps the number
    std::filesystem::path stdout_file, stderr_file, status_file;  // the last two may be empty
};

struct SavedOutputs {
    std::vector<SavedRun> runs;        // in the registry's order of programs, then by repetition
    std::filesystem::path whets_file;  // whetbench's record, Whets.txt, when there is one
    std::vector<std::string> ignored;  // the files that are no output of a program
};

// The saved runs in the folder; empty, with the reason, when the names do not fit the contract
// (two files for one output, a repetition missing, a status or error file without its output).
std::optional<SavedOutputs> find_saved_outputs(const std::filesystem::path& folder,
                                               std::string& error);

// An exit status as `echo %ERRORLEVEL%` or `$LASTEXITCODE` writes it: a whole number and a line
// end, in ASCII, UTF-8 or UTF-16 with its byte-order mark; empty when the text is none.
std::optional<int> read_exit_status(const std::string& text);

// outcome.ran false, with outcome.error, when nothing could be imported.
RunOutcome import_run(const ImportSettings& settings);

}  // namespace benchkit
