#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>

#include "cli/colour.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "matrix/matrix.h"

namespace benchkit {

void add_matrix_command(CLI::App& app, int& exit_status) {
    auto s = std::make_shared<MatrixSettings>();
    CLI::App* cmd = app.add_subcommand(
        "matrix",
        "Configure and build the variant presets whose compiler this machine has, run the kit on\n"
        "each build in turn, and compare them. Everything lands in <out>/matrix-<date>-<time>/:\n"
        "a run folder per build, build-logs/, matrix.json and the comparison files.\n"
        "Exit status: 0 every build ran and passed, 1 a build, a check or a Result failed,\n"
        "2 nothing could be run, 3 all ran and passed but a run could not be stored in the\n"
        "history, 128+N stopped by signal N (the more serious wins: 2, 128+N, 1, 3)");
    cmd->add_option("--presets", s->presets, "Configure presets to build (comma-separated)")
        ->delimiter(',')
        ->default_str([] {
            std::string list;
            for (const auto& p : matrix_default_presets) list += (list.empty() ? "" : ",") + p;
            return list;
        }());
    cmd->add_option("--source", s->source_dir,
                    "The kit's source folder, holding CMakePresets.json (default: the current "
                    "folder, else the source of this benchkit's build)");
    cmd->add_option("--build-root", s->build_root,
                    "Build each preset in <build-root>/<preset> instead of its own build folder");
    cmd->add_option("-D,--define", s->defines,
                    "NAME=VALUE: a CMake cache setting for every build (e.g. "
                    "WHETBENCH_TARGET_SECONDS=10 for a quick look, with --build-root)");
    cmd->add_option("-j,--jobs", s->jobs, "Parallel build jobs (default: the build tool's own)")
        ->transform(whole_number_from_one());
    cmd->add_option("--out", s->run.out_dir, "Folder under which the matrix folder is made")
        ->capture_default_str();
    cmd->add_option_function<std::string>(
           "--round-seed",
           [s](const std::string& text) {
               long long seed = 0;
               const char* end = text.data() + text.size();
               const auto [at, problem] = std::from_chars(text.data(), end, seed);
               // Nothing clamped, nothing left over, nothing empty taken for "draw one".
               if (text.empty() || problem != std::errc() || at != end)
                   throw CLI::ValidationError("--round-seed",
                                              "takes a whole number from " +
                                                  std::to_string(LLONG_MIN) + " to " +
                                                  std::to_string(LLONG_MAX) + ", not \"" +
                                                  text + "\"");
               s->round_seed = seed;
           },
           "Seed of the builds' order in each round of the repetitions (default: drawn; "
           "recorded in matrix.json either way)")
        ->type_name("INT");
    add_equivalence_option(*cmd, s->equivalence_percent);
    add_repetition_options(*cmd, s->run);  // passed to benchkit run
    add_program_options(*cmd, s->run);     // passed to benchkit run
    add_history_option(*cmd, s->run.history_file);
    cmd->callback([s, &exit_status] {
        if (std::string error = repetition_settings_error(s->run); !error.empty()) {
            std::cerr << "benchkit matrix: " << error << "\n";
            exit_status = 2;
            return;
        }
        MatrixSettings settings = *s;
        if (settings.source_dir.empty()) settings.source_dir = default_source_dir();
        const MatrixOutcome outcome = run_matrix(settings);
        if (!outcome.error.empty()) {
            std::cerr << "benchkit matrix: " << outcome.error << "\n";
            exit_status = outcome.exit_status == 0 ? 2 : outcome.exit_status;
        } else {
            std::cout << for_standard_output(outcome.markdown) << std::flush;
            std::cerr << "benchkit matrix: everything in " << outcome.folder.string() << "\n";
            for (const auto& u : outcome.not_stored)
                std::cerr << "benchkit matrix: not in the history store: " << u
                          << " (benchkit history import adds it later)\n";
            exit_status = outcome.exit_status;
        }
        if (outcome.interrupted_by != 0) {
            std::cerr << "benchkit matrix: interrupted by SIG"
                      << sigabbrev_np(outcome.interrupted_by) << "; what finished is in "
                      << outcome.folder.string() << "\n";
            exit_status = 128 + outcome.interrupted_by;
        }
    });
}

}  // namespace benchkit
