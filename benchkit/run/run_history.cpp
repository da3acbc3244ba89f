/*
 * Files a finished run away: the folder above the run folder gets a link to it, the history store
 * gets its document, and its headline figures are compared with earlier runs. A link or a store
 * step that fails is noted in outcome.history_error, and the run's own verdict is left alone.
 */
#include "run/run_history.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "history/history.h"

namespace benchkit {
namespace fs = std::filesystem;

namespace {

// <out>/latest, a link to the run folder's name, replaced in one rename so that a reader
// always finds the one before or this one.
bool link_latest(const fs::path& folder, std::string& error) {
    const fs::path out = folder.parent_path();
    const fs::path link = out / "latest";
    const fs::path temporary = out / (".latest." + std::to_string(getpid()));
    // A leftover of the same name, from an earlier process with this id, would make symlink fail.
    unlink(temporary.c_str());
    if (symlink(folder.filename().c_str(), temporary.c_str()) != 0 ||
        rename(temporary.c_str(), link.c_str()) != 0) {
        error = "cannot point " + link.string() + " at " + folder.filename().string() + ": " +
                std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

void record_in_history(RunOutcome& outcome, const ResultsDocument& document,
                       const RunSettings& settings) {
    const fs::path folder = fs::absolute(outcome.folder);
    std::string error;
    // A failed link does not keep the run out of the store.
    if (!link_latest(folder, error)) outcome.history_error = error;
    const fs::path path = history_path(settings.history_file, folder.parent_path());
    HistoryStore store;
    bool added = false;
    // The comparison below looks the run up by its id, so it needs a stored run.
    if (!open_history(path, true, store, error) ||
        !store_run(store, document, folder, outcome.history_run_id, added, error)) {
        outcome.history_error = error;
        return;
    }
    outcome.headline_moves = headline_moves(store, outcome.history_run_id, headline_move_window,
                                            headline_move_threshold, error);
}

}  // namespace benchkit
