// Whether a run is fit to publish: each reason on its own, on a document that has none of them.
#include <gtest/gtest.h>

#include <functional>

#include "results/reportable.h"

namespace {
using namespace benchkit;

// A run with nothing against it: repeated, clean, standard, quiet and passed.
ResultsDocument reportable_run() {
    // The warning and the fixed repetition below are there on purpose: a warning other than the
    // two load ones, and a program that was not run adaptively, must add no reason.
    ResultsDocument d;
    // The dirty source case expects this revision in its message.
    d.tool.source_revision = "5cdd634";
    d.run.settings.repeat = 5;
    d.validation.passed = true;
    d.warnings.push_back({"frequency_scaling", "governor powersave", {}});
    d.programs["dhrybench"].repetition = {{"mode", "fixed"}, {"stopped_by", "count"}};
    return d;
}

// Keeps order and duplicates, so a comparison also checks the order of the reasons and how many
// there are.
std::vector<std::string> ids(const std::vector<RecordedWarning>& reasons) {
    std::vector<std::string> out;
    for (const auto& r : reasons) out.push_back(r.id);
    return out;
}

// Each case applies its change to a fresh document, then compares the ids of all reasons, the
// verdict and the text of the first reason.
TEST(Reportable, EachReasonOnItsOwnMakesTheRunUnreportable) {
    // A case with no expected reasons leaves first_message empty.
    struct Case {
        std::string name;
        std::function<void(ResultsDocument&)> change;
        std::vector<std::string> reasons;
        std::string first_message;
    };
    // Builds the change for a program repeated towards a CV target. The inner lambda holds its own
    // copy of stopped_by, because it is called long after the argument is gone. With repeat at 1,
    // the target_cv setting alone keeps no_repetitions out of the list.
    const auto adaptive = [](const std::string& stopped_by) {
        return [stopped_by](ResultsDocument& d) {
            d.run.settings.repeat = 1;
            d.run.settings.target_cv = 0.02;
            d.programs["resizebench"].repetition = {{"mode", "adaptive"},
                                                    {"stopped_by", stopped_by},
                                                    {"target_cv", 0.02},
                                                    {"headline_cv", 0.035}};
        };
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](ResultsDocument&) {}, {}, ""},
        {"load before",
         [](ResultsDocument& d) {
             d.warnings.push_back({"load_average_before", "busy", {}});
         },
         {"load"},
         "the load_average_before warning: other work shared the machine"},
        {"load during",
         [](ResultsDocument& d) {
             d.warnings.push_back({"load_average_after", "busy", {}});
         },
         {"load"},
         "the load_average_after warning: other work shared the machine"},
        {"one run each",
         [](ResultsDocument& d) { d.run.settings.repeat = 1; },
         {"no_repetitions"},
         "each short program ran once: no spread is known (--repeat N or --target-cv PERCENT)"},
        {"copies are samples enough",
         [](ResultsDocument& d) {
             // On its own this would give no_repetitions; the empty copies section set next is
             // enough to prevent it.
             d.run.settings.repeat = 1;
             d.copies.emplace();
         },
         {},
         ""},
        {"target CV met", adaptive("target_cv"), {}, ""},
        {"target CV not met",
         adaptive("max_runs"),
         {"target_cv"},
         "resizebench: CV target 2 % not met, stopped by max_runs at 3.5 %"},
        {"target CV cut short by a failure",
         adaptive("failure"),
         {"target_cv"},
         "resizebench: CV target 2 % not met, stopped by failure at 3.5 %"},
        {"non-standard settings",
         [](ResultsDocument& d) { d.run.non_standard = {"WHETBENCH_TARGET_SECONDS=10"}; },
         {"non_standard"},
         "non-standard settings: WHETBENCH_TARGET_SECONDS=10"},
        {"dirty source tree",
         [](ResultsDocument& d) { d.tool.source_tree_dirty = true; },
         {"dirty_source"},
         "benchkit was built from a source tree with uncommitted changes (revision 5cdd634)"},
        {"failed checks, one reason each",
         [](ResultsDocument& d) {
             d.validation.passed = false;
             // Two failures must give two reasons with the same id, in the order of the failures.
             d.validation.failures = {{"dhrybench", 1, "should_be", "Int_Comp is 17", {}, {}, {}},
                                      {"sortbench", 2, "order", "not sorted", {}, {}, {}}};
         },
         {"failed_check", "failed_check"},
         "dhrybench: Int_Comp is 17"},
    };
    for (const auto& c : cases) {
        // Names the case in the output of a failed expectation, since all cases share the same
        // lines.
        SCOPED_TRACE(c.name);
        ResultsDocument d = reportable_run();
        c.change(d);
        // The required flag is only carried into the record; the verdict does not depend on it.
        const RecordedReportable judged = judge_reportable(d, true);
        EXPECT_EQ(ids(judged.reasons), c.reasons);
        EXPECT_EQ(judged.reportable, c.reasons.empty());
        EXPECT_TRUE(judged.required);
        // The test for an empty list keeps reasons[0] from being read when there is none.
        EXPECT_EQ(judged.reasons.empty() ? "" : judged.reasons[0].message, c.first_message);
    }
}

// Sets three objections in another order than the one expected: the list follows the order of the
// checks, not that of the changes.
TEST(Reportable, EveryReasonIsListedTogetherAndSurvivesTheFile) {
    ResultsDocument d = reportable_run();
    d.run.settings.repeat = 1;
    d.tool.source_tree_dirty = true;
    d.warnings.push_back({"load_average_before", "busy", {}});
    d.reportable = judge_reportable(d, false);
    EXPECT_EQ(ids(d.reportable->reasons),
              (std::vector<std::string>{"load", "no_repetitions", "dirty_source"}));
    // Writes the document as JSON and reads it back, so the verdict, the flag and the ids must all
    // survive both directions.
    const ResultsDocument read = to_json(d).get<ResultsDocument>();
    ASSERT_TRUE(read.reportable.has_value());
    EXPECT_FALSE(read.reportable->required);
    EXPECT_FALSE(read.reportable->reportable);
    EXPECT_EQ(ids(read.reportable->reasons), ids(d.reportable->reasons));
}

}  // namespace
