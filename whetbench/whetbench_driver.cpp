/*
 * Takes the benchmark from its first heading to its exit status: open the results file, calibrate,
 * make the measured run, print the rating, write the record. The kernel and recorder report back
 * through the globals TimeUsed and Check. The kernel resets Check itself but not TimeUsed, so the
 * driver zeroes that before every run. Calibration must come first, both to size the measured run
 * and because its first attempt stores the check values that the measured table prints.
 */
#include "whetbench_driver.h"

#include <cstdio>
#include <limits>

#include "results_file.h"
#include "standard_output.h"
#include "whetbench_settings.h"
#include "whetstone_kernel.h"
#include "whetstone_recorder.h"

float mwips;

namespace {

constexpr const char* program_name = "whetbench";
constexpr const char* precision_word = "Single";
constexpr int calibration_attempts = 10;

// Attempts run 1, 5, 25 passes and so on; the tenth and last would run 5^9 = 1953125.
std::int32_t calibrate() {
    int tries_left = calibration_attempts;
    int calibration_run = first_calibration_run;
    std::int32_t passes = 1;
    do {
        TimeUsed = 0.0f;
        whetstones(passes, loop_scale, calibration_run);
        std::printf("%11.2f Seconds %10.0lf   Passes (x 100)\n", static_cast<double>(TimeUsed),
                    static_cast<double>(passes));
        std::fflush(stdout);
        // Only the first attempt carries the number that makes pout store check values.
        calibration_run++;
        tries_left--;
        if (calibration_done(TimeUsed)) {
            // Ends the loop with passes still at the count just timed, so that count and time
            // match in measured_passes.
            tries_left = 0;
        } else {
            passes = passes * 5;
        }
    } while (tries_left > 0);
    return measured_passes(target_seconds, passes, TimeUsed);
}

void print_table_heading() {
    std::printf("\n          %s Precision C/C++ Whetstone Benchmark", precision_word);
    std::printf("\n                  %s", compiler_label);
    std::printf("\n                  %s\n", options_label);
    std::printf(
        "\nLoop content                  Result              MFLOPS      MOPS   Seconds\n\n");
}

void print_mwips() {
    std::printf("\nMWIPS            ");
    // After the 17-character label these widths end the figures at columns 56 and 75, under the
    // MFLOPS and seconds of the section rows.
    std::printf("%39.3f%19.3f\n\n", static_cast<double>(mwips), static_cast<double>(TimeUsed));
}

}  // namespace

int interactive_mode(int argc, const char* const* argv) {
    // argc is tested first because argv[1] may be absent; an empty argument counts as interactive.
    if (argc > 1 && (argv[1][0] == 'N' || argv[1][0] == 'n')) return 0;
    return 1;
}

bool calibration_done(float time_used) { return time_used > calibration_seconds; }

// For a target of 100, 125 passes in 2.5 s give 12500 / 2.5 = 5000. A time of zero or less leaves
// passes unscaled.
std::int32_t measured_passes(int target, std::int32_t passes, float time_used) {
    if (time_used > 0.0f) {
        // The product stays within 32 bits for every target the build accepts; formed wider all
        // the same, so that no setting can overflow it.
        const auto scaled = static_cast<float>(static_cast<std::int64_t>(target) * passes);
        const float quotient = scaled / time_used;
        // Tested before the cast, because converting a float outside the int32 range is undefined.
        constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
        // 2^31 is the first float beyond the range.
        passes = (quotient >= 2147483648.0f) ? largest : static_cast<std::int32_t>(quotient);
    }
    // One pass in 250 s for a target of 100 gives 0.4, which truncates to 0.
    if (passes < 1) passes = 1;
    return passes;
}

float mwips_rating(std::int32_t passes, float time_used) {
    if (time_used > 0.0f) {
        // 5000 passes in 100 s rate 5000 x 100 / (10 x 100) = 500.
        return static_cast<float>(passes) * static_cast<float>(loop_scale) / (10.0f * time_used);
    }
    return 0.0f;
}

int run_whetbench(int argc, const char* const* argv) {
    char details[detail_count][detail_size];
    clear_details(details);

    std::printf("\n %s Precision C/C++ Whetstone Benchmark\n\n", precision_word);
    const int interactive = interactive_mode(argc, argv);
    std::printf(interactive ? "With run time input data\n\n" : "No run time input data\n\n");

    const AppendFile opened = open_results_file();
    // Found out before calibration, so a file that cannot be opened costs no benchmark run.
    if (opened.file == nullptr) {
        std::printf("Cannot open results file \n\n");
        std::printf("Press any key\n");
        std::fflush(stdout);  // the reason follows these lines in a joint log
        print_why_not_opened(opened);
        standard_output_written(program_name);
        return exit_no_results_file;
    }
    std::FILE* file = opened.file;

    std::printf("Calibrate\n");
    std::fflush(stdout);
    const std::int32_t passes = calibrate();
    std::printf("\nUse %d  passes (x 100)\n", passes);
    print_table_heading();
    std::fflush(stdout);

    // Drops the last calibration's seconds, which would otherwise lower the rating.
    TimeUsed = 0.0f;
    whetstones(passes, loop_scale, measured_run);
    mwips = mwips_rating(passes, TimeUsed);
    print_mwips();

    const bool answer_right = Check != 0.0f;
    if (!answer_right) std::printf("Wrong answer  ");

    // The record is written and the output checked before any return, so a wrong answer is
    // recorded too.
    const bool recorded = write_results(file, interactive, details);
    const bool printed = standard_output_written(program_name);
    // The order sets which status wins when several things failed: wrong answer, then record, then
    // output.
    if (!answer_right) return exit_wrong_answer;
    if (!recorded) return exit_record_not_written;
    if (!printed) return exit_output_lost;
    return exit_complete;
}
