#include "run/run_evidence.h"

#include <cstdlib>

#include "programs/programs.h"

namespace benchkit {

std::vector<Failure> validate_exit(const std::string& program, int repetition,
                                   const ProcessResult& result) {
    if (result.exited_zero()) return {};
    return {Failure{program, repetition, "exit_status", program + " " + describe_ending(result)}};
}

RunEvidence examine_run(const std::string& program, int repetition, const ProcessResult& result,
                        long long count_given, const std::string& stdout_file) {
    RunEvidence e;
    const auto exit_failures = validate_exit(program, repetition, result);
    e.failures = exit_failures;
    if (!result.file_error.empty())
        e.failures.push_back({program, repetition, "output_file", result.file_error});
    // Past the bytes kept in memory the output is on disk only: what was read is judged, and
    // the run cannot pass on it.
    const bool too_large = result.out_cut();
    if (too_large) {
        e.failures.push_back({program, repetition, "format",
                              "output too large: " + std::to_string(result.out_bytes) +
                                  " bytes, of which the first " +
                                  std::to_string(result.out.size()) +
                                  " were read; all of it is in " + stdout_file});
    }
    const ProgramDescription* described = program_description(program);
    if (!described) {
        e.failures.push_back({program, repetition, "format",
                              "benchkit has no description of a program named \"" + program +
                                  "\"; its output is not read"});
        return e;
    }
    RunFacts facts{count_given, repetition, std::nullopt};
    if (result.wall_seconds > 0) facts.wall_seconds = result.wall_seconds;
    // A test's stand-ins may run the programs on scripted clocks: their times are theirs alone.
    if (std::getenv("BENCHKIT_TEST_SCRIPTED_CLOCKS")) facts.wall_seconds.reset();
    ProgramReading reading = read_described(*described, result.out, facts);
    e.parsed = std::move(reading.parsed);
    e.measures = std::move(reading.measures);
    const std::vector<Failure>& found = reading.failures;
    // A program that did not end normally gets its exit failure; format complaints about its
    // cut-short output would only repeat it.
    for (const auto& f : found) {
        if (exit_failures.empty() || !result.started || f.check != "format")
            e.failures.push_back(f);
    }
    if (too_large && e.parsed.is_object()) e.parsed["output_too_large"] = true;
    return e;
}

}  // namespace benchkit
