/*
 * Adds the matrix command: its options are bound to shared settings, and a callback checks them,
 * runs the builds and reports the outcome. CLI11 fills the settings while it parses and then calls
 * the callback, which turns away combinations no single option can detect before anything is
 * built. The options around --until-decided are gathered apart and become a plan of looks only
 * when they agree with --repeat and --target-cv. The result reaches the caller through
 * exit_status, which is held by reference and must outlive the parsing.
 */
#include <algorithm>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>

#include "cli/colour.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "matrix/matrix.h"

namespace benchkit {

namespace {

// The --until-decided options as typed, kept out of MatrixSettings until they are checked
// together. An empty optional means the option was not given, which lets its use without
// --until-decided be reported.
struct UntilDecidedOptions {
    bool on = false;
    std::optional<int> max_rounds;
    std::optional<std::string> budget;
};

// "900s", "30m", "2h" in seconds; empty when the text is not such a duration above 0.
std::optional<double> duration_seconds(const std::string& text) {
    // At most nine digits, so std::stod cannot fail on the number's range. Signs, fractions,
    // blanks and a missing unit do not match.
    static const std::regex form("([0-9]{1,9})([smh])");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return std::nullopt;
    const double n = std::stod(m[1]);
    // 30m gives 30 * 60 = 1800 and 2h gives 7200; 0s matches the form but is turned away by the
    // next line.
    const double seconds = n * (m[2] == "h" ? 3600 : m[2] == "m" ? 60 : 1);
    if (!(seconds > 0)) return std::nullopt;
    return seconds;
}

// The plan of looks and the budget into the settings; the reason when the options do not make
// one.
std::string until_decided_settings(const UntilDecidedOptions& o, bool repeat_given,
                                   MatrixSettings& s) {
    // Without the flag its companions are refused rather than ignored, and s stays untouched.
    if (!o.on) {
        if (o.max_rounds) return "--max-rounds is for --until-decided";
        if (o.budget) return "--budget is for --until-decided";
        return "";
    }
    if (s.run.target_cv) return "--until-decided and --target-cv each decide when to stop: give one";
    LookPlan plan;
    // Only a --repeat that was typed moves the first look; otherwise LookPlan's own value stands,
    // because s.run.repeat also holds a default the user never chose.
    if (repeat_given) plan.first_round = s.run.repeat;
    if (plan.first_round < 2)
        return "--until-decided needs a first look of at least 2 rounds (--repeat), not " +
               std::to_string(plan.first_round);
    // The default last round rises with the first look, so a large --repeat alone is no error. A
    // typed --max-rounds is taken as it is: --repeat 8 with --max-rounds 6 ends in the message
    // below.
    plan.max_rounds = o.max_rounds ? *o.max_rounds : std::max(default_max_rounds, plan.first_round);
    if (plan.max_rounds < plan.first_round)
        return "--max-rounds " + std::to_string(plan.max_rounds) + " is below the first look, round " +
               std::to_string(plan.first_round);
    if (o.budget) {
        // Stored before it is checked, so a budget that cannot be read leaves s changed; the
        // caller passes a copy that it drops on error.
        s.budget_seconds = duration_seconds(*o.budget);
        if (!s.budget_seconds)
            return "--budget takes a duration such as 900s, 30m or 2h, not \"" + *o.budget + "\"";
    }
    s.until_decided = plan;
    return "";
}

}  // namespace

void add_matrix_command(CLI::App& app, int& exit_status) {
    // Held by shared_ptr because the options keep references to its fields and are filled after
    // this function has returned; the callbacks' copies of the pointer keep it alive.
    auto s = std::make_shared<MatrixSettings>();
    CLI::App* cmd = app.add_subcommand(
        "matrix",
        "Configure and build the variant presets whose compiler this machine has, run the kit on\n"
        "each build in turn, and compare them. Everything lands in <out>/matrix-<date>-<time>/:\n"
        "a run folder per build, build-logs/, matrix.json and the comparison files.\n"
        "Exit status: 0 every build ran and passed, 1 a build, a check or a Result failed,\n"
        "2 nothing could be run or the comparison could not be shown on standard output, 3 all\n"
        "ran and passed but a run could not be stored in the\n"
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
               // std::from_chars takes a minus sign but no plus or leading blank, and stops at the
               // first character it cannot use: 12x leaves `at` before `end`, and a number beyond
               // long long sets `problem`.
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
    auto until = std::make_shared<UntilDecidedOptions>();
    cmd->add_flag("--until-decided", until->on,
                  "Add interleaved rounds until every build's headline figures against the first\n"
                  "build's are faster, slower or equivalent, looking after every round from the\n"
                  "first look (round 5, or --repeat) to --max-rounds; each look tests at 5 %\n"
                  "over the number of looks, so that all looks together keep 5 % however early\n"
                  "they stop (recorded in matrix.json's until_decided)");
    // max_rounds stays empty unless typed. The default given here is for the help;
    // until_decided_settings works out the real one, which a larger --repeat raises.
    cmd->add_option("--max-rounds", until->max_rounds,
                    "With --until-decided: the last round, and so the last look")
        ->transform(whole_number_from_one())
        ->default_str(std::to_string(default_max_rounds));
    cmd->add_option("--budget", until->budget,
                    "With --until-decided: 900s, 30m or 2h; no round is begun that the time of the\n"
                    "last one would carry past this much time of rounds")
        ->type_name("DURATION");
    // The callback looks up --repeat by name, and CLI11 throws when a command has no such option,
    // so this call cannot be dropped.
    add_repetition_options(*cmd, s->run);  // passed to benchkit run
    add_program_options(*cmd, s->run);     // passed to benchkit run
    add_history_option(*cmd, s->run.history_file);
    cmd->callback([s, until, cmd, &exit_status] {
        if (std::string error = repetition_settings_error(s->run); !error.empty()) {
            std::cerr << "benchkit matrix: " << error << "\n";
            exit_status = 2;
            return;
        }
        // The copy takes the derived values, so the object the options are bound to keeps what was
        // typed.
        MatrixSettings settings = *s;
        // The value alone cannot show whether --repeat was typed, as the user may type the
        // default; the count can.
        const bool repeat_given = cmd->get_option("--repeat")->count() > 0;
        if (std::string error = until_decided_settings(*until, repeat_given, settings);
            !error.empty()) {
            std::cerr << "benchkit matrix: " << error << "\n";
            exit_status = 2;
            return;
        }
        if (settings.source_dir.empty()) settings.source_dir = default_source_dir();
        const MatrixOutcome outcome = run_matrix(settings);
        if (!outcome.error.empty()) {
            std::cerr << "benchkit matrix: " << outcome.error << "\n";
            exit_status = outcome.exit_status == 0 ? 2 : outcome.exit_status;
        } else {
            // Flushed at once so that a failed write shows in the state of std::cout before that
            // is tested below.
            std::cout << for_standard_output(outcome.markdown) << std::flush;
            std::cerr << "benchkit matrix: everything in " << outcome.folder.string() << "\n";
            for (const auto& u : outcome.not_stored)
                std::cerr << "benchkit matrix: not in the history store: " << u
                          << " (benchkit history import adds it later)\n";
            exit_status = outcome.exit_status;
            // The comparison it shows is one of its outputs: lost, the matrix did not succeed.
            if (!std::cout) {
                std::cerr << "benchkit matrix: cannot write the comparison to standard output\n";
                exit_status = std::max(exit_status, 2);
            }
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
