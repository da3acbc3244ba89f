// The comparison's run columns: what each run is (build, machine, compiler, its own validation)
// and how its column is named.
#pragma once

#include <string>
#include <vector>

#include "compare/compare.h"

namespace benchkit {

// The name of the run's build folder, else of its run folder; "run" when it has neither.
std::string build_name(const ResultsDocument& results);

RunColumn run_column(const LoadedRun& loaded);
// Column headings must tell the runs apart: the build's name; where two runs share it, the
// machine's name before it, or else the run folder's name; where even that is shared (one run
// given twice), a number after it.
void make_labels_unique(std::vector<RunColumn>& runs);
// Where the run's programs were built: its build's origin, or "built where they ran".
std::string programs_origin(const RunColumn& r);
// The facts a reader must know differ before reading a ratio (machine, compiler, flags,
// kernel), each with the runs that have each value.
void find_differences(Comparison& c);
// "a, b, c": every name where there are at most `most` (at least 2), else the first most - 1
// and "and 27 more", so that a list of a fleet's hosts stays one a reader can take in.
std::string some_names(const std::vector<std::string>& names, std::size_t most,
                       const std::string& separator = ", ");
// Its own validation for people: "passed", "INTERRUPTED, FAILED (2), partial".
std::string validation_text(const RunColumn& r);
// What is said of the runs above the tables: interrupted, partial, not a standard run.
void note_runs(Comparison& c);

}  // namespace benchkit
