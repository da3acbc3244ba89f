// Whether a run is fit to publish, judged from its results document. With --reportable a run
// that is not fails; without it the summary still says whether it would have been, and why not.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "results/document.h"

namespace benchkit {

// Every reason the run is not reportable, in the order of the list below, as {id, message}:
//   load             a load warning: other work shared the machine
//   no_repetitions   the short programs ran once each (neither --repeat 2+ nor --target-cv, and
//                    no --copies, whose every copy is a sample)
//   target_cv        a program repeated for --target-cv stopped before its CV reached it
//   non_standard     settings that make the figures other than a standard run's
//   dirty_source     benchkit was built from a source tree with uncommitted changes
//   failed_check     a check of the programs' evidence failed, one reason per failure
std::vector<RecordedWarning> unreportable_reasons(const ResultsDocument& results);

// The "reportable" member: asked (--reportable given), reportable, reasons.
RecordedReportable judge_reportable(const ResultsDocument& results, bool required);

}  // namespace benchkit
