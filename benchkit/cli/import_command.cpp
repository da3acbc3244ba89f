#include <iostream>
#include <memory>

#include "cli/colour.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "run/import_run.h"

namespace benchkit {

namespace {

// As run reports its outcome: results not whole (2), a failed check (1), files written but the
// history store or <out>/latest not updated (3).
void report_import(const RunOutcome& outcome, const std::filesystem::path& from, int& exit_status) {
    std::cout << for_standard_output(outcome.summary) << std::flush;
    const bool stdout_lost = !std::cout;
    if (!outcome.write_error.empty()) {
        std::cerr << "benchkit import: " << outcome.write_error << "; the run folder "
                  << outcome.folder.string() << " is incomplete\n";
        exit_status = 2;
        return;
    }
    if (!outcome.history_error.empty())
        std::cerr << "benchkit import: " << outcome.history_error << "; the run folder is complete"
                  << (outcome.history_run_id == 0 ? " (benchkit history import adds it later)" : "")
                  << "\n";
    std::cerr << "benchkit import: " << from.string() << " recorded in " << outcome.folder.string()
              << (outcome.passed ? "" : " (a check failed)") << "\n";
    for (const auto& move : outcome.headline_moves)
        std::cerr << "benchkit import: " << move << "\n";
    if (stdout_lost) {
        std::cerr << "benchkit import: cannot write the summary to standard output\n";
        exit_status = 2;
        return;
    }
    if (!outcome.passed) {
        exit_status = 1;
        return;
    }
    exit_status = outcome.history_error.empty() ? 0 : 3;
}

}  // namespace

void add_import_command(CLI::App& app, int& exit_status) {
    auto settings = std::make_shared<ImportSettings>();
    CLI::App* import = app.add_subcommand(
        "import",
        "Record a folder of the programs' saved outputs, taken elsewhere (on Windows, say), as a "
        "run: each output validated as a run's is. Files: <program>.txt or <program>.stdout, "
        "repetitions <program>.1.txt, <program>.2.txt ...; beside each, .stderr and .status (the "
        "exit status) where saved; Whets.txt.\n"
        "Exit status: 0 passed and stored, 1 a check failed (the run folder is written), 2 "
        "nothing could be imported or its files are incomplete, 3 the files are written but the "
        "history store or <out>/latest is not updated");
    import->add_option("FOLDER", settings->from, "Folder of the saved outputs")->required();
    import->add_option("--out", settings->out_dir, "Folder under which the run folder is made")
        ->capture_default_str();
    import->add_option("--build", settings->build_dir,
                       "Build folder the programs came from (e.g. build/windows-x64): its "
                       "compiler and flags are recorded");
    import
        ->add_option("--build-label", settings->build_label,
                     "Name of the build (default: the --build folder's name, else imported)")
        ->check(not_empty("a build name"));
    import
        ->add_option("--machine", settings->machine,
                     "Host name of the machine the outputs were taken on (default: unknown)")
        ->check(not_empty("a host name"));
    import->add_option("--cpu-model", settings->cpu_model, "Its processor (default: unknown)")
        ->check(not_empty("a processor model"));
    import
        ->add_option("--processors", settings->processors,
                     "Its logical processors (default: unknown)")
        ->check(whole_number_from_one());
    import->add_option("--os", settings->os, "Its operating system (default: unknown)")
        ->check(not_empty("an operating system"));
    add_history_option(*import, settings->history_file);
    import->callback([settings, &exit_status] {
        RunOutcome outcome = import_run(*settings);
    if (!outcome.ran) {
        std::cerr << "benchkit import: " << outcome.error << "\n";
        exit_status = 2;
        return;
    }
    report_import(outcome, settings->from, exit_status);
});
}  // namespace benchkit

}  // namespace benchkit
