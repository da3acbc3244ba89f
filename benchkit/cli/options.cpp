/*
 * Defines command-line options that several commands share, together with the validators that word
 * their errors. The add functions tie options to the caller's settings by reference, so those
 * settings must outlive the parsing. A validator judges one value at a time;
 * repetition_settings_error covers a clash between two values and has to be called after parsing.
 * Help texts that list programs or time limits are built from program_registry, so they follow its
 * entries.
 */
#include "cli/options.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>

#include "cli/help.h"

namespace benchkit {

// Builds a validator that replaces the text with the number it read, so 010 reaches the option as
// 10. A high of INT_MAX stands for no upper limit and only changes the wording, since from_chars
// already refuses anything an int cannot hold.
CLI::Validator whole_number_in(int low, int high) {
    const std::string message =
        high == INT_MAX
            ? "a whole number of at least " + std::to_string(low)
            : "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    // Decimal digits only, given on as the number they read: CLI11 itself would take 0x10 as
    // 16 and 010 as 8.
    return CLI::Validator(
        [low, high, message](std::string& text) -> std::string {
            int v = 0;
            // from_chars accepts a minus sign, so without the test for it -0 would pass as 0 where
            // low is 0. 0x10 stops at the x, short of the end, and 2147483648 comes back as out of
            // range.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (text.empty() || text[0] == '-' || ec != std::errc() ||
                end != text.data() + text.size() || v < low || v > high) {
                return message;
            }
            text = std::to_string(v);
            return "";
        },
        high == INT_MAX ? "N>=" + std::to_string(low)
                        : "N:" + std::to_string(low) + "-" + std::to_string(high));
}

CLI::Validator whole_number_from_one() { return whole_number_in(1, INT_MAX); }

// CLI11 reads the returned text as the error and an empty one as acceptance, so `what` must hold
// some words or an empty value would pass.
CLI::Validator not_empty(const std::string& what) {
    return CLI::Validator(
        [what](std::string& text) -> std::string { return text.empty() ? what : ""; }, "");
}

// Only judges the text and leaves it as typed, so it goes with check() rather than transform().
CLI::Validator finite_number_from(double low, double high, const std::string& what) {
    char range[96];
    std::snprintf(range, sizeof range, "a number of %s from %g to %g", what.c_str(), low, high);
    const std::string message = range;
    return CLI::Validator(
        [low, high, message](std::string& text) -> std::string {
            double v = 0;
            // from_chars also reads inf and nan; nan is neither below low nor above high, so only
            // the isfinite test stops it.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
                !std::isfinite(v) || v < low || v > high) {
                return message;
            }
            return "";
        },
        "");
}

void add_history_option(CLI::App& cmd, std::filesystem::path& history_file) {
    cmd.add_option("--history", history_file,
                   "The history store: an SQLite file, or a PostgreSQL server's "
                   "postgresql://USER@HOST/DATABASE URL that many machines share (default: "
                   "$BENCHKIT_HISTORY, else history.sqlite in the results folder)")
        ->check(not_empty("the path of the history store"));
}

namespace {

// The registry's programs that repeat without being asked, or the long ones, by name.
std::string programs_named(bool long_run) {
    std::string names;
    for (const auto& p : program_registry()) {
        if (p.launch.long_run == long_run) names += (names.empty() ? "" : ", ") + p.name;
    }
    return names;
}

// "1800 for whetbench, 900 for the others": each program's time limit, the most common one last.
std::string time_limits_text() {
    // Programs with the same limit share an entry, and the entries come in rising order of limit.
    // With one program at 1800 and three at 900, the 900 entry has the most names and is held back
    // for the end as "for the others"; a single limit for all gives "900 for each".
    std::map<double, std::vector<std::string>> by_limit;
    for (const auto& p : program_registry())
        by_limit[p.launch.time_limit_seconds].push_back(p.name);
    double common = 0;
    std::size_t most = 0;
    for (const auto& [limit, names] : by_limit) {
        // The comma puts both assignments under the if. As the test is strict and the limits rise,
        // a tie goes to the lower limit.
        if (names.size() > most) common = limit, most = names.size();
    }
    auto seconds = [](double s) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", s);
        return std::string(text);
    };
    std::string text;
    for (const auto& [limit, names] : by_limit) {
        if (limit == common) continue;
        std::string list;
        for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
        text += seconds(limit) + " for " + list + ", ";
    }
    return text + seconds(common) + (by_limit.size() > 1 ? " for the others" : " for each");
}

}  // namespace

void add_repetition_options(CLI::App& cmd, RunSettings& s) {
    CLI::Option* repeat =
        cmd.add_option("--repeat", s.repeat,
                       "Runs of each short program (" + programs_named(false) + "); " +
                           programs_named(true) + " runs once unless --repeat-whetbench")
            ->transform(whole_number_from_one())
            ->capture_default_str();
    cmd.add_option("--warmup", s.warmup,
                   "Unrecorded runs of each short program before the measured ones")
        ->transform(whole_number_in(0, 1000))
        ->capture_default_str();
    // The percentage becomes a fraction, so --target-cv 2 stores 0.02. target_cv is written only
    // when the option is given, and the checks of the settings rely on that to tell whether it
    // was.
    CLI::Option* target =
        cmd.add_option_function<double>(
               "--target-cv", [&s](double percent) { s.target_cv = percent / 100.0; },
               "Repeat each short program until the 95 % interval of its headline figure's mean "
               "is within this many percent of it (or --max-runs is reached)")
            ->check(finite_number_from(0.001, 100, "percent"))
            ->excludes(repeat);
    // Given without --target-cv this is an error, not a setting without effect.
    cmd.add_option("--min-runs", s.min_runs,
                   "With --target-cv: runs before the interval counts (5 at least)")
        ->transform(whole_number_in(5, 1000))
        ->needs(target)
        ->capture_default_str();
    cmd.add_option("--max-runs", s.max_runs, "With --target-cv: runs at most")
        ->transform(whole_number_in(5, 1000))
        ->needs(target)
        ->capture_default_str();
    cmd.add_flag("--repeat-whetbench", s.repeat_whetbench,
                 programs_named(true) +
                     " too follows --repeat or --target-cv (about two minutes a run)");
}

// percent stays a percentage here, unlike --target-cv, which is stored as a fraction.
void add_equivalence_option(CLI::App& cmd, double& percent) {
    cmd.add_option("--equivalence", percent,
                   "PERCENT: a ratio whose interval lies within this many percent of 1 either "
                   "way (two\none-sided t tests, adjusted as the verdicts) is equivalent")
        ->check(finite_number_from(0.001, 100, "percent"))
        ->capture_default_str();
}

std::string repetition_settings_error(const RunSettings& s) {
    // Without --target-cv neither limit counts, so nothing is compared. The clash can involve a
    // default: one limit typed alone may cross the other's unchanged value.
    if (s.target_cv && s.min_runs > s.max_runs) {
        return "--min-runs " + std::to_string(s.min_runs) + " is above --max-runs " +
               std::to_string(s.max_runs);
    }
    return "";
}

void add_program_options(CLI::App& cmd, RunSettings& s) {
    cmd.add_option("--only", s.only, "Programs to run (comma-separated)")
        ->delimiter(',')
        ->check(one_of(program_names()));
    // --<program>-target-ms for every program whose count benchkit finds.
    for (const auto& p : program_registry()) {
        if (!p.launch.target) continue;
        // The option holds this reference until parsing, so target_ms has to keep its elements in
        // place while the loop adds more. The entry exists with its default even if the option is
        // never typed.
        double& target = s.target_ms[p.name];
        target = p.launch.target->default_ms;
        cmd.add_option("--" + p.name + "-target-ms", target, p.launch.target->help)
            ->check(finite_number_from(p.launch.target->least_ms, 600000, "milliseconds"))
            ->capture_default_str();
    }
    // No default is captured, as the limit differs between programs; the help spells the limits
    // out instead.
    cmd.add_option("--time-limit", s.time_limit_seconds,
                   "Seconds after which a program run is stopped and counted as failed "
                   "(default: " + time_limits_text() + ")")
        ->check(finite_number_from(0.1, 86400, "seconds"));
    cmd.add_flag("--instructions", s.instructions,
                 "Count executed instructions instead of timing: each program once under\n"
                 "Valgrind's callgrind, all at once on processors of their own, its output\n"
                 "validated; figures per unit of work that do not move with the machine's load");
    cmd.add_flag("--cache-sim", s.cache_sim,
                 "With --instructions: simulated first-level data and last-level cache misses\n"
                 "and mispredicted branches too (caches of the host unless --d1, --ll)");
    const CLI::Validator cache_geometry(
        [](std::string& text) -> std::string {
            // The %c catches anything after the third number: 32768,8,64 converts three items and
            // passes, while 32768,8,64x converts four and 32768,8 two, and both are refused.
            int size = 0, ways = 0, line = 0;
            char end = 0;
            if (std::sscanf(text.c_str(), "%d,%d,%d%c", &size, &ways, &line, &end) == 3 &&
                size > 0 && ways > 0 && line > 0)
                return "";
            return "a cache as SIZE,ASSOCIATIVITY,LINE in bytes, e.g. 32768,8,64, not \"" + text +
                   "\"";
        },
        "SIZE,WAYS,LINE");
    cmd.add_option("--d1", s.d1_cache,
                   "With --cache-sim: the simulated first-level data cache, e.g. 32768,8,64")
        ->check(cache_geometry);
    cmd.add_option("--ll", s.ll_cache,
                   "With --cache-sim: the simulated last-level cache, e.g. 33554432,16,64")
        ->check(cache_geometry);
}

}  // namespace benchkit
