/*
 * Gives a run a random identity and files its results. Filing first points the `latest` link
 * beside the run folder at it, then stores the document in the history and, once it is stored,
 * looks up how the headline figures moved. A link that fails does not hold back the store, but a
 * failed store ends the filing; either reason reaches the caller in outcome.history_error.
 */
#include "run/run_history.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "history/history.h"

namespace benchkit {
namespace fs = std::filesystem;

namespace {

// <out>/latest, a link to the run folder's name, replaced in one rename so that a reader
// always finds the one before or this one.
bool link_latest(const fs::path& folder, std::string& error) {
    const fs::path out = folder.parent_path();
    const fs::path link = out / "latest";
    // Only a link is replaced: a file or a folder of that name is someone's, not benchkit's.
    struct stat there {};
    // lstat looks at the link itself, where stat would follow it and report the run folder behind
    // it. When nothing is there it fails, and the link is made for the first time.
    if (lstat(link.c_str(), &there) == 0 && !S_ISLNK(there.st_mode)) {
        error = "cannot point " + link.string() + " at " + folder.filename().string() + ": " +
                link.string() + " is a " + (S_ISDIR(there.st_mode) ? "folder" : "file") +
                ", not a link, and has been left as it is";
        return false;
    }
    const fs::path temporary = out / (".latest." + std::to_string(getpid()));
    // symlink refuses a name that exists, so a leftover from an earlier process with this id has
    // to go first.
    unlink(temporary.c_str());
    if (symlink(folder.filename().c_str(), temporary.c_str()) != 0 ||
        rename(temporary.c_str(), link.c_str()) != 0) {
        error = "cannot point " + link.string() + " at " + folder.filename().string() + ": " +
                std::strerror(errno);
        // Comes after strerror has been read, since unlink may change errno.
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string new_run_identity() {
    std::random_device device;
    unsigned char bytes[16];
    for (int i = 0; i < 16; i += 4) {
        const unsigned int word = device();
        // Lowest byte first: the word 0x11223344 gives 44 33 22 11.
        for (int j = 0; j < 4; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // the RFC 4122 variant
    // 36 characters and the closing zero.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

void record_in_history(RunOutcome& outcome, const ResultsDocument& document,
                       const RunSettings& settings) {
    const fs::path folder = fs::absolute(outcome.folder);
    std::string latest_error, error;
    if (!link_latest(folder, latest_error)) outcome.history_error = latest_error;
    const fs::path path = history_path(settings.history_file, folder.parent_path());
    HistoryStore store;
    bool added = false;
    // store_run needs the open store, and || keeps that order. The comparison below looks the run
    // up by the id it was stored under, hence the early return when either step fails.
    if (!open_history(path, true, store, error) ||
        !store_run(store, document, folder, outcome.history_run_id, added, error)) {
        // Both said, when neither worked.
        outcome.history_error = latest_error.empty() ? error : latest_error + "; " + error;
        return;
    }
    outcome.headline_moves = headline_moves(store, outcome.history_run_id, headline_move_window,
                                            headline_move_threshold, error);
}

}  // namespace benchkit
