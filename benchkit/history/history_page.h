// The history page: one self-contained HTML file (its script and style embedded, nothing
// loaded) with a time-series chart per headline figure and series, intervals as bands and the
// changes marked at their runs, each run a link to its own page, and a filter by machine and
// build.
#pragma once

#include <filesystem>
#include <string>

#include "history/queries.h"

namespace benchkit {

// The page's data: per headline figure, its series as figure_series gives them, each run with
// the link from `page_dir` to its own page.
nlohmann::json history_page_data(HistoryStore& store, const RunFilter& filter,
                                 const std::filesystem::path& page_dir, std::string& error);

// Writes <dir>/history.html (making dir); false with the reason.
bool write_history_page(HistoryStore& store, const RunFilter& filter,
                        const std::filesystem::path& dir, std::string& error);

}  // namespace benchkit
