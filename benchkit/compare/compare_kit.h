// `benchkit compare` from start to end, as `benchkit matrix` uses it too: the runs read, set side
// by side, held to the limits and written to a comparison folder. The command only prints what
// it gives.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/gate.h"
#include "stats/stats.h"

namespace benchkit {

struct CompareSettings {
    // Run folders, their results.json or folders of run folders, read in this order.
    std::vector<std::filesystem::path> inputs;
    // Runs read already (a matrix's builds), compared after those of `inputs`; `descriptions`
    // [run] describes each of them (a preset's display name).
    std::vector<LoadedRun> runs;
    std::vector<std::string> descriptions;
    // Said above the tables, before what the comparison itself notes.
    std::vector<std::string> notes;
    // Where the files go: this folder, or the first free one of folder-2, folder-3 …
    std::filesystem::path out;
    bool fleet = false;                 // columns after the host, grouped by build
    std::filesystem::path fleet_run;    // with fleet: fleet-run.json of ./kit fleet
    std::vector<IncreaseLimit> limits;  // --max-increase
    double equivalence_percent = default_equivalence_percent;
    int looks = 1;  // a matrix's looks at its rounds: every verdict is held to the rate over them
};

struct CompareOutcome {
    // 0 compared; 1 a run failed its validation, its Result column is flagged, a folder of
    // runs held one without results or a figure is past its limit; 2 nothing was compared.
    int exit_status = 2;
    // Said before the comparison, one line each: the runs skipped, and with status 2 why
    // nothing was compared.
    std::vector<std::string> said;
    std::string text;               // the limits' lines and the comparison in Markdown
    std::vector<std::string> past;  // every figure past its limit
    std::filesystem::path folder;   // holding the comparison's files
    bool flagged = false;           // a run's Result column is flagged
};

CompareOutcome compare_kit(const CompareSettings& settings);

}  // namespace benchkit
