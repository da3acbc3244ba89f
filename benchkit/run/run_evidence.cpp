#include "run/run_evidence.h"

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
    std::vector<Failure> found;
    if (program == "whetbench") {
        auto w = parse_whetbench(result.out);
        e.parsed = to_json(w);
        e.measures = whetbench_measures(w);
        found = validate_whetbench(w, repetition);
    } else if (program == "dhrybench") {
        auto d = parse_dhrybench(result.out);
        e.parsed = to_json(d);
        e.measures = dhrybench_measures(d);
        found = validate_dhrybench(d, count_given, repetition);
    } else if (program == "sortbench") {
        auto s = parse_sortbench(result.out);
        e.parsed = to_json(s);
        e.measures = sortbench_measures(s);
        found = validate_sortbench(s, repetition);
    } else {
        auto r = parse_resizebench(result.out);
        e.parsed = to_json(r);
        e.measures = resizebench_measures(r);
        found = validate_resizebench(r, count_given, repetition);
    }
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
