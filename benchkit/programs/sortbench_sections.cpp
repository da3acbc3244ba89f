// sortbench's own sections of the outputs: each routine's time per call against the array
// length, as the page's charts and the summary's table.
#include "programs/sortbench.h"

namespace benchkit {

namespace {

void routines_of(const nlohmann::json& parsed, std::vector<long long>& lengths,
                 std::vector<SeriesAgainstLength>& series) {
    const SortOutput s = parsed.get<SortOutput>();
    lengths = s.lengths;
    series.clear();
    for (const auto& r : s.routines) series.push_back({r.id, r.title});
}

}  // namespace

ProgramSections sortbench_sections() {
    ProgramSections s;
    s.length_curves = LengthCurves{
        .of_output = routines_of,
        .figure = [](const std::string& routine,
                     long long length) { return routine + "." + std::to_string(length); },
        .page_heading = "sortbench: time per call against array length",
        .page_caption =
            "Both axes logarithmic, one line per run (colour, marker and dash "
            "pattern tell the runs apart); a vertical stroke spans the least to the "
            "greatest time of repeated runs; all panels share their axes.",
        .summary_heading = "sortbench, us per call",
        .summary_heading_repeated = "sortbench, us per call (median, cv)",
    };
    return s;
}

}  // namespace benchkit
