// `benchkit run --copies LIST`: the programs run as 1, 2, 4 … copies at once, one per logical
// processor, and each count's figures are set against the one-copy figure of the same run.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace benchkit {

struct CopiesPlan {
    std::string requested;    // the ladder as given, e.g. "1,2,4,all"
    std::vector<int> ladder;  // copy counts, ascending, each once
    std::vector<int> cpus;    // the logical processors the run may use
    std::string cpus_from;    // where that list came from
    Topology topology;
};

// Reads --copies and --cpus against the machine: `cpus` empty means every online processor this
// process may run on; `all` in the ladder means as many copies as there are such processors.
// False with a message for the user when a list is malformed or asks for what is not there.
bool make_copies_plan(const std::string& copies, const std::string& cpus, const Topology& topology,
                      const std::vector<int>& usable, CopiesPlan& plan, std::string& error);

// When one copy of a count ran, in seconds after the release.
struct CopySpan {
    double started = 0, ended = 0;
};

// The window in which every copy ran, from the last start to the first end (none when they
// never all ran at once), and how long each copy ran outside it: a copy that started early or
// ended late ran part of its measurement with fewer copies beside it.
struct OverlapWindow {
    std::optional<double> start, end;
    std::vector<double> outside_seconds;  // per span, all of it without a window
};
OverlapWindow overlap_window(const std::vector<CopySpan>& spans);

}  // namespace benchkit
