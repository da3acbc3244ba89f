// The history store: every recorded run in one SQLite file (results/history.sqlite by default)
// or one PostgreSQL database (a postgresql:// URL) that many machines share, so that a
// machine's and a build's runs read as a series. The run folder stays the record; the store
// holds what the series need (machine, build, settings, validation, warnings, every figure with
// its statistics and samples) and can be rebuilt from the folders at any time.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/store_database.h"
#include "results/document.h"

namespace benchkit {

// The store's layout; a store of another version is refused with the reason (a newer one is
// never changed by an older benchkit). An SQLite store of schema 1 is brought to this one when
// opened.
inline constexpr int history_schema_version = 2;

struct HistoryStore {
    std::unique_ptr<StoreDatabase> db;
    // The store as messages name it: its file, or its URL with any password hidden.
    std::filesystem::path path;
};

// Whether the store's location is a PostgreSQL server's URL (postgresql://, postgres://).
bool is_postgresql_location(const std::string& location);
// A URL with its password (in the user part or a password= parameter) shown as ***; any other
// text as it is.
std::string redacted_location(const std::string& location);

// Where the store is: `given` (--history) when set, else BENCHKIT_HISTORY when set, else
// history.sqlite in the results folder. A postgresql:// URL names a PostgreSQL database.
std::filesystem::path history_path(const std::filesystem::path& given,
                                   const std::filesystem::path& out_dir);

// Opens the store, creating it when `create` and there is none. WAL mode and a busy timeout let
// runs that finish at once both store theirs. False with the reason, naming the file, when it is
// not a store of benchkit's (a damaged or foreign file), of another schema, or cannot be opened.
bool open_history(const std::filesystem::path& path, bool create, HistoryStore& store,
                  std::string& error);

// A run's identity in the store: the id its results.json was given when the run started, else
// (a file of an older benchkit) "sha256:" and the hash of the file's bytes.
std::string run_identity(const ResultsDocument& document, const std::string& file_bytes);

// Adds one run, all of it in one transaction: a run stopped halfway leaves the store as it was.
// A run already stored under its identity is kept once: `added` false. A run of another
// folder name or start that carries a stored run's identity is stored as a run of its own
// (its identity then adds the hash of its contents), never merged with it.
bool store_run(HistoryStore& store, const ResultsDocument& document, const std::string& identity,
               const std::filesystem::path& folder, long long& run_id, bool& added,
               std::string& error);
// The same, the identity being the document's id, else the hash of the document as JSON.
bool store_run(HistoryStore& store, const ResultsDocument& document,
               const std::filesystem::path& folder, long long& run_id, bool& added,
               std::string& error);

// ---- reading back -----------------------------------------------------------------------------

struct StoredMachine {
    long long id = 0;
    std::string identity, hostname, cpu_model, os, kernel;
    std::optional<long long> logical_processors, memory_bytes;
};

struct StoredBuild {
    long long id = 0;
    std::string identity, name, compiler, compiler_id, build_type, cxx_flags, cxx_flags_build_type;
    bool sanitize = false, optimised = false;
};

struct StoredSample {
    int repetition = 0;
    std::optional<int> round;  // where the run interleaved rounds
    std::optional<double> value;
};

struct StoredFigure {
    std::string program, figure, unit;
    std::optional<double> value, mean, sd, min, max, cv, mad;
    int n = 0, missing = 0;
    std::optional<int> decimals;
    bool noisy = false;
    std::optional<std::string> reason;
    std::vector<StoredSample> samples;
};

struct StoredRun {
    long long id = 0;
    std::string identity, name, folder, started, finished;
    std::optional<double> wall_seconds;
    StoredMachine machine;
    StoredBuild build;
    std::string compiler_version, source_revision, tool_version, build_dir;
    bool source_dirty = false, passed = false, interrupted = false;
    nlohmann::json settings, non_standard;
    std::vector<RecordedFailure> failures;
    std::vector<RecordedWarning> warnings;
    std::vector<StoredFigure> figures;
};

// Every field of one stored run; false with the reason when there is no run of that id.
bool read_stored_run(HistoryStore& store, long long run_id, StoredRun& run, std::string& error);

}  // namespace benchkit
