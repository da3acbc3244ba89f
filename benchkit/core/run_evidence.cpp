/*
 * Turns one run of a benchmark program into evidence: the parsed output as JSON, the measures and
 * the failures. The program name selects the parser, and the measures and checks then work on that
 * same parsed struct. Every name other than the first three is handled as resizebench.
 */
#include "core/run_evidence.h"

#include "core/parsers.h"
#include "core/result_writers.h"

namespace benchkit {

RunEvidence examine_run(const std::string& program, int repetition, const ProcessResult& result,
                        long long count_given) {
    RunEvidence e;
    const auto exit_failures = validate_exit(program, repetition, result);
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
        // Only this branch and the last one compare the output with the count that was asked for.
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
    // Exit failures come first in the list, followed by those found in the output.
    e.failures = exit_failures;
    // A program that did not end normally gets its exit failure; format complaints about its
    // cut-short output would only repeat it.
    for (const auto& f : found) {
        if (exit_failures.empty() || !result.started || f.check != "format")
            e.failures.push_back(f);
    }
    return e;
}

}  // namespace benchkit
