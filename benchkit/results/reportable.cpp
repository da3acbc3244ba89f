/*
 * Collects objections to publishing a run and turns them into a verdict. unreportable_reasons
 * reads the document in a fixed order (warnings, repetition settings, adaptive programs, settings,
 * source tree, failed checks) and appends a reason for what it finds; judge_reportable calls the
 * run reportable exactly when that list is empty. Neither changes the document.
 */
#include "results/reportable.h"

#include <cstdio>

#include "util/util.h"

namespace benchkit {

namespace {

// %g drops trailing zeros, so 0.02 gives "2 %" and 0.035 gives "3.5 %".
std::string percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%g %%", fraction * 100.0);
    return text;
}

}  // namespace

std::vector<RecordedWarning> unreportable_reasons(const ResultsDocument& results) {
    std::vector<RecordedWarning> reasons;
    for (const auto& w : results.warnings) {
        if (w.id == "load_average_before" || w.id == "load_average_after")
            reasons.push_back(
                {"load", "the " + w.id + " warning: other work shared the machine", {}});
    }
    const RecordedSettings& settings = results.run.settings;
    // Any one of the three avoids this reason: a run with repeat 1 and a CV target is judged by
    // the loop below instead.
    if (settings.repeat < 2 && !settings.target_cv && !results.copies) {
        reasons.push_back({"no_repetitions",
                           "each short program ran once: no spread is known (--repeat N or "
                           "--target-cv PERCENT)",
                           {}});
    }
    for (const auto& [name, program] : results.programs) {
        const nlohmann::json& r = program.repetition;
        // The repetition member is raw JSON, and value() throws on anything but an object, so the
        // type is tested first.
        if (!r.is_object() || r.value("mode", "") != "adaptive") continue;
        const std::string stopped_by = r.value("stopped_by", "");
        if (stopped_by == "target_cv") continue;
        std::string message = name + ": CV target " + percent(r.value("target_cv", 0.0)) +
                              " not met, stopped by " + stopped_by;
        // A CV that is absent or null leaves the message without its "at" part; get<double>()
        // would throw on null.
        if (r.contains("headline_cv") && r["headline_cv"].is_number())
            message += " at " + percent(r["headline_cv"].get<double>());
        reasons.push_back({"target_cv", message, {}});
    }
    if (!results.run.non_standard.empty()) {
        reasons.push_back(
            {"non_standard", "non-standard settings: " + join(results.run.non_standard, ", "), {}});
    }
    if (results.tool.source_tree_dirty) {
        reasons.push_back({"dirty_source",
                           "benchkit was built from a source tree with uncommitted changes "
                           "(revision " +
                               results.tool.source_revision + ")",
                           {}});
    }
    for (const auto& f : results.validation.failures)
        reasons.push_back({"failed_check", f.program + ": " + f.reason, {}});
    return reasons;
}

RecordedReportable judge_reportable(const ResultsDocument& results, bool required) {
    RecordedReportable r;
    r.required = required;
    r.reasons = unreportable_reasons(results);
    r.reportable = r.reasons.empty();
    return r;
}

}  // namespace benchkit
