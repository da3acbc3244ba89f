/*
 * Keeps benchmark runs in an SQLite file and reads single runs back. open_history opens or creates
 * the file and checks its header; the HistoryStore it fills owns the connection that store_run and
 * read_stored_run work on, so it must succeed first. store_run writes a run in one transaction:
 * the machine and build rows, which runs share, then the run, then its failures, warnings, figures
 * and samples, so that a row's parent exists before it. read_stored_run follows the same ids back
 * into a StoredRun. SQLite's failures come back as false with a reason in `error`.
 */
#include "history/store.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <thread>

#include "history/sqlite_statement.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

// The v2 close accepts a connection that still has unfinalized statements and frees it once the
// last of them is finalized, so a Statement that outlives the store does not leave a dangling
// handle.
void SqliteClose::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

namespace {

// "BKHS" in the file's header: tells benchkit's store from any other SQLite database.
constexpr int application_id = 0x424b4853;

// The CREATE statements have no IF NOT EXISTS, so this text runs only on a database without
// tables. The UNIQUE constraints carry logic: INSERT OR IGNORE relies on them to recognise a
// machine, build, run or figure name already stored. A change of layout here needs a new
// history_schema_version, or older files would pass the check and then fail in the queries.
const char* const schema_sql = R"sql(
CREATE TABLE machines(
  id INTEGER PRIMARY KEY, identity TEXT NOT NULL UNIQUE, hostname TEXT NOT NULL,
  cpu_model TEXT NOT NULL, logical_processors INTEGER, memory_bytes INTEGER, os TEXT NOT NULL,
  kernel TEXT NOT NULL);
CREATE TABLE builds(
  id INTEGER PRIMARY KEY, identity TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
  compiler TEXT NOT NULL, compiler_id TEXT NOT NULL, build_type TEXT NOT NULL,
  cxx_flags TEXT NOT NULL, cxx_flags_build_type TEXT NOT NULL, sanitize INTEGER NOT NULL,
  optimised INTEGER NOT NULL);
CREATE TABLE runs(
  id INTEGER PRIMARY KEY, machine_id INTEGER NOT NULL REFERENCES machines,
  build_id INTEGER NOT NULL REFERENCES builds, name TEXT NOT NULL, folder TEXT NOT NULL,
  started TEXT NOT NULL, finished TEXT NOT NULL, wall_seconds REAL,
  compiler_version TEXT NOT NULL, source_revision TEXT NOT NULL, source_dirty INTEGER NOT NULL,
  tool_version TEXT NOT NULL, build_dir TEXT NOT NULL, settings TEXT NOT NULL,
  non_standard TEXT NOT NULL, passed INTEGER NOT NULL, interrupted INTEGER NOT NULL,
  UNIQUE(machine_id, name, started));
CREATE INDEX runs_by_series ON runs(machine_id, build_id, started);
CREATE INDEX runs_by_start ON runs(started);
CREATE TABLE failures(
  run_id INTEGER NOT NULL REFERENCES runs, program TEXT NOT NULL, repetition INTEGER NOT NULL,
  check_name TEXT NOT NULL, reason TEXT NOT NULL, copies INTEGER, copy INTEGER);
CREATE INDEX failures_by_run ON failures(run_id);
CREATE TABLE warnings(
  run_id INTEGER NOT NULL REFERENCES runs, warning TEXT NOT NULL, message TEXT NOT NULL);
CREATE INDEX warnings_by_run ON warnings(run_id);
CREATE TABLE figure_names(
  id INTEGER PRIMARY KEY, program TEXT NOT NULL, figure TEXT NOT NULL, unit TEXT NOT NULL,
  UNIQUE(program, figure, unit));
CREATE TABLE figures(
  id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES runs,
  name_id INTEGER NOT NULL REFERENCES figure_names, value REAL, n INTEGER NOT NULL,
  missing INTEGER NOT NULL, mean REAL, sd REAL, min REAL, max REAL, cv REAL, mad REAL,
  decimals INTEGER, noisy INTEGER NOT NULL, reason TEXT);
CREATE INDEX figures_by_name ON figures(name_id, run_id);
CREATE INDEX figures_by_run ON figures(run_id);
CREATE TABLE samples(
  figure_id INTEGER NOT NULL REFERENCES figures, repetition INTEGER NOT NULL, round INTEGER,
  value REAL);
CREATE INDEX samples_by_figure ON samples(figure_id);
CREATE TABLE tags(name TEXT PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES runs);
)sql";

// The message is allocated by SQLite and must go back through sqlite3_free, which accepts null.
// `error` is written only on failure, so a ROLLBACK that succeeds keeps the reason the caller
// already holds.
bool exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// SQLite answers "database is locked" at once, without its busy wait, where waiting could
// deadlock: a change of journal mode, or a lock taken while another connection converts the new
// file. Such a statement is tried again until the store's own wait has passed.
bool exec_waiting(sqlite3* db, const char* sql, std::string& error) {
    // The deadline is fixed once and looked at only between attempts. An attempt that starts just
    // before it may still wait in the connection's own busy timeout, so the call can last longer
    // than 30 seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!exec(db, sql, error)) {
        // The low byte is the primary result code. The extended code SQLITE_BUSY_SNAPSHOT, 517,
        // becomes 517 & 0xff = 5, which is SQLITE_BUSY, so variants of busy and locked are retried
        // too.
        const int code = sqlite3_errcode(db) & 0xff;
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() >= until)
            return false;
        // These refusals can come back at once, so without a pause the loop would spin on a full
        // core.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After a retry that worked, `error` still holds the text of the last refusal; only the return
    // value tells success.
    return true;
}

// Takes the first column of the first row. `value` is left as it was on failure, and the statement
// is finalized on return, so it keeps no read open on the connection.
bool read_integer(sqlite3* db, const char* sql, long long& value, std::string& error) {
    Statement s(db, sql);
    if (s.ok() && s.row()) {
        value = s.integer(0);
        return true;
    }
    error = s.error();
    return false;
}

// Whether the last failure says the file is no SQLite database (or a damaged one), rather than
// that it cannot be read or written here.
bool not_a_database(sqlite3* db) {
    const int code = sqlite3_errcode(db);
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// A store made by this benchkit, a new one made here, or the reason it is neither.
bool check_or_create_schema(HistoryStore& store, bool create, std::string& error) {
    // The file's header and table count decide between five outcomes: unreadable, ours with the
    // right schema, ours with another schema, another program's, or empty. Only the empty one goes
    // on to be written, and only when `create` is set.
    sqlite3* db = store.db.get();
    const std::string named = store.path.string();
    long long id = 0, version = 0, tables = 0;
    std::string reason, ignored;
    // Read in one transaction: another run may create the store meanwhile, and its tables
    // without its id would look like another program's database.
    exec(db, "BEGIN", ignored);
    // The chain stops at the first failure, so `reason` and the connection's error code both
    // belong to the read that failed.
    const bool read = read_integer(db, "PRAGMA application_id", id, reason) &&
                      read_integer(db, "PRAGMA user_version", version, reason) &&
                      read_integer(db, "SELECT count(*) FROM sqlite_master", tables, reason);
    const bool garbage = !read && not_a_database(db);  // before the COMMIT's own status
    // The read transaction has to end here: the journal mode cannot change to WAL inside a
    // transaction, and the BEGIN IMMEDIATE below cannot nest in one.
    exec(db, "COMMIT", ignored);
    if (!read) {
        if (garbage)
            error = named + " is not a history store of benchkit (" + reason +
                    "); move it away, and benchkit history import rebuilds the store from the "
                    "run folders";
        else
            error = "cannot read the history store " + named + ": " + reason +
                    " (a store in WAL mode needs its file and its folder writable)";
        return false;
    }
    // The id is compared before the version, because user_version is a number any program may set
    // and means a benchkit schema only under benchkit's id.
    if (id == application_id) {
        if (version == history_schema_version) return true;
        error = named + " is a history store of schema " + std::to_string(version) +
                (version > history_schema_version
                     ? ", made by a newer benchkit; this one reads schema "
                     : ", older than any this benchkit migrates; this one reads schema ") +
                std::to_string(history_schema_version) + ", and has left it unchanged";
        return false;
    }
    // A new or zero-length file reads as id 0 with no tables. Either value being nonzero means
    // something has already claimed the file, for example id 0 with 3 tables, and creating a
    // schema in it would mix two programs' data.
    if (tables != 0 || id != 0) {
        error = named +
                " is an SQLite database of another program, not a history store of "
                "benchkit; it has been left unchanged";
        return false;
    }
    // A caller that only wants to read does not turn an empty database into a store.
    if (!create) {
        error = named + " holds no runs yet";
        return false;
    }
    // Two runs creating the store at once: the second waits here and then finds it made.
    if (!exec_waiting(db, "PRAGMA journal_mode=WAL", reason) ||
        !exec_waiting(db, "BEGIN IMMEDIATE", reason)) {
        error = "cannot create the history store " + named + ": " + reason;
        return false;
    }
    // The id is read again under the write lock. Another run may have made the store between the
    // first read and this lock, and the CREATE statements would then fail on its tables.
    if (!read_integer(db, "PRAGMA application_id", id, reason)) {
        exec(db, "ROLLBACK", reason);
        error = "cannot create the history store " + named + ": " + reason;
        return false;
    }
    // The other run made the store, so there is nothing to write and the COMMIT just releases the
    // lock.
    if (id == application_id) return exec(db, "COMMIT", error);
    const std::string setup =
        std::string(schema_sql) + "PRAGMA application_id=" + std::to_string(application_id) +
        ";PRAGMA user_version=" + std::to_string(history_schema_version) + ";";
    if (!exec(db, setup.c_str(), reason) || !exec(db, "COMMIT", reason)) {
        // The outcome goes to `ignored`, since SQLite may already have rolled back by itself and
        // `reason` must keep the error that caused this.
        exec(db, "ROLLBACK", ignored);
        error = "cannot create the history store " + named + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace

// An environment variable set to an empty string counts as unset, so the choice then falls through
// to the results folder.
fs::path history_path(const fs::path& given, const fs::path& out_dir) {
    if (!given.empty()) return given;
    if (const char* env = std::getenv("BENCHKIT_HISTORY"); env && *env) return env;
    return out_dir / "history.sqlite";
}

bool open_history(const fs::path& path, bool create, HistoryStore& store, std::string& error) {
    store.path = path;
    std::error_code ec;
    // With an error code instead of an exception, a path that cannot be examined counts as absent.
    // A reader then gets the message below, while a creating call goes on and reports what SQLite
    // says on opening.
    const bool exists = fs::exists(path, ec);
    if (!exists && !create) {
        error = "no history store at " + path.string() +
                " (each benchkit run adds to it; benchkit history import DIR... builds it from "
                "run folders)";
        return false;
    }
    // The test follows symbolic links, so a link to a regular file is accepted, while a folder or
    // a device is refused before SQLite sees it.
    if (exists && !fs::is_regular_file(path, ec)) {
        error = path.string() + " is not a file, so it cannot be the history store";
        return false;
    }
    sqlite3* db = nullptr;
    // Without the CREATE flag SQLite refuses a missing file, so a reader makes no empty database
    // even if the file vanishes after the check above.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    const int status = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // Ownership is taken before the status is looked at, because SQLite usually hands out a
    // connection even when opening fails, and that one must be closed too. It is null only when
    // memory ran out, which is why the message below has a second source.
    store.db.reset(db);
    if (status != SQLITE_OK) {
        error = "cannot open the history store " + path.string() + ": " +
                (db ? sqlite3_errmsg(db) : sqlite3_errstr(status));
        return false;
    }
    // Milliseconds, the same 30 seconds as in exec_waiting. It is set before the first statement
    // so that the schema check waits for locks as well.
    sqlite3_busy_timeout(db, 30000);
    std::string ignored;
    exec(db, "PRAGMA foreign_keys=ON", ignored);
    return check_or_create_schema(store, create, error);
}

namespace {

// An unknown count becomes "?", so that it still yields a stable identity, distinct from every
// known number.
std::string text_of(const std::optional<long long>& v) { return v ? std::to_string(*v) : "?"; }

// The machine as the series tell machines apart: what a firmware or kernel update leaves as it
// is (processor, layout, memory, OS release, host name), so that such an update shows in its
// series as a change rather than starting another series.
std::string machine_identity(const RecordedMachine& m) {
    // The values are joined in this fixed order, with "?" for a missing one: packages 1, cores 8
    // and threads_per_core 2 without numa_nodes give "1,8,2,?". The key is checked before the
    // lookup because operator[] on a const json object must not be given an absent key.
    std::string topology;
    for (const char* key : {"packages", "cores", "threads_per_core", "numa_nodes"}) {
        const json& t = m.topology;
        topology += std::string(topology.empty() ? "" : ",") +
                    (t.is_object() && t.contains(key) ? t[key].dump() : "?");
    }
    // This text is the key in machines.identity. Any change to its wording or order makes known
    // machines look new and splits their series.
    return m.hostname + " | " + m.cpu_model + " | " + text_of(m.logical_processors) + " cpus | " +
           text_of(m.memory_bytes) + " bytes | " + m.os + " | " + topology;
}

// The build as the series tell builds apart: its folder's name (the preset), compiler and flags.
// Compiler version and source revision are a run's own, so that a new compiler or a new commit
// shows in the series as the change that moved it.
std::string build_name(const RecordedBuild& b) {
    // A directory "build/release" gives "release". With a trailing slash the filename part is
    // empty, and the whole directory string serves as the name.
    const std::string name = fs::path(b.dir).filename().string();
    return name.empty() ? b.dir : name;
}
// As with machines, this text is the stored key, so its format must stay stable. `optimised` is
// not part of it; a build already stored keeps the value from its first insert.
std::string build_identity(const RecordedBuild& b) {
    return build_name(b) + " | " + b.compiler_id + " " + b.compiler + " | " + b.build_type + " | " +
           b.cxx_flags + " | " + b.cxx_flags_build_type + (b.sanitize ? " | sanitize" : "");
}

// The id of the row of that identity, made by `insert` (which ignores a row already there).
bool id_of_identity(Statement& insert, const char* table, const std::string& identity,
                    long long& id, std::string& error) {
    // A table name cannot be a bound parameter, so it is put into the text; callers pass literals.
    // The id is selected rather than taken from the last insert, because an ignored insert creates
    // no row and leaves the last rowid pointing elsewhere.
    Statement select(insert.db,
                     (std::string("SELECT id FROM ") + table + " WHERE identity = ?").c_str());
    select.bind(1, identity);
    // A conflict under OR IGNORE still ends in SQLITE_DONE, so run() is true for a known identity
    // as well. The select is stepped only after the insert has worked, and insert.ok() then tells
    // which of the two failed.
    if (!insert.run() || !select.row()) {
        error = insert.ok() ? select.error() : insert.error();
        return false;
    }
    id = select.integer(0);
    return true;
}

// The kernel is stored but is not in the identity, so the row keeps the kernel of the first run
// stored from that machine.
bool upsert_machine(sqlite3* db, const RecordedMachine& m, long long& id, std::string& error) {
    Statement insert(db,
                     "INSERT OR IGNORE INTO machines(identity, hostname, cpu_model, "
                     "logical_processors, memory_bytes, os, kernel) VALUES (?,?,?,?,?,?,?)");
    const std::string identity = machine_identity(m);
    insert.bind_all(identity, m.hostname, m.cpu_model, m.logical_processors, m.memory_bytes, m.os,
                    m.kernel);
    return id_of_identity(insert, "machines", identity, id, error);
}

// The values are bound by position, so their order must match the column list.
bool upsert_build(sqlite3* db, const RecordedBuild& b, long long& id, std::string& error) {
    Statement insert(db,
                     "INSERT OR IGNORE INTO builds(identity, name, compiler, compiler_id, "
                     "build_type, cxx_flags, cxx_flags_build_type, sanitize, optimised) VALUES "
                     "(?,?,?,?,?,?,?,?,?)");
    const std::string identity = build_identity(b);
    insert.bind_all(identity, build_name(b), b.compiler, b.compiler_id, b.build_type, b.cxx_flags,
                    b.cxx_flags_build_type, b.sanitize, b.optimised);
    return id_of_identity(insert, "builds", identity, id, error);
}

// A test stops benchkit inside the transaction (BENCHKIT_TEST_KILL_STORING=1), after every row
// of the run and before the commit, to show that the store is left as it was.
void test_kill_point() {
    // SIGKILL cannot be caught, so neither destructors nor the ROLLBACK run. What undoes the rows
    // is SQLite itself, which disregards the uncommitted transaction when the file is next used.
    if (const char* wanted = std::getenv("BENCHKIT_TEST_KILL_STORING"); wanted && *wanted == '1')
        raise(SIGKILL);
}

// Expects an open write transaction and neither commits nor rolls back; after false, rows may
// already be inserted and store_run has to undo them.
bool insert_run_rows(sqlite3* db, const ResultsDocument& d, const fs::path& folder,
                     long long& run_id, bool& added, std::string& error) {
    long long machine_id = 0, build_id = 0;
    if (!upsert_machine(db, d.machine, machine_id, error) ||
        !upsert_build(db, d.build, build_id, error))
        return false;
    // Both values belong to the key that recognises a run, so they need stable fallbacks. A
    // document with neither, from folder "out/run-7", gets name "run-7" and started "run-7", and a
    // second import of it finds the same row.
    const std::string name = d.run.folder.empty() ? folder.filename().string() : d.run.folder;
    const std::string started = d.run.started.empty() ? name : d.run.started;
    Statement run(db,
                  "INSERT OR IGNORE INTO runs(machine_id, build_id, name, folder, started, "
                  "finished, wall_seconds, compiler_version, source_revision, source_dirty, "
                  "tool_version, build_dir, settings, non_standard, passed, interrupted) VALUES "
                  "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // Settings and non-standard notes are kept as JSON text, which read_stored_run parses again.
    // Of an interruption only the fact is stored.
    run.bind_all(machine_id, build_id, name, folder.string(), started, d.run.finished,
                 d.run.wall_seconds, d.build.compiler_version, d.tool.source_revision,
                 d.tool.source_tree_dirty, d.tool.version, d.build.dir, json(d.run.settings).dump(),
                 json(d.run.non_standard).dump(), d.validation.passed,
                 d.run.interrupted.has_value());
    if (!run.run()) {
        error = run.error();
        return false;
    }
    // The count covers the latest INSERT: 1 for a new row, 0 for one ignored as a duplicate. It
    // must be read before another statement writes.
    added = sqlite3_changes(db) == 1;
    // These three columns are the table's UNIQUE key, so at most one row matches, whether it was
    // just added or stored earlier. The build is not part of the key.
    Statement existing(db, "SELECT id FROM runs WHERE machine_id = ? AND name = ? AND started = ?");
    existing.bind(1, machine_id);
    existing.bind(2, name);
    existing.bind(3, started);
    if (!existing.row()) {
        error = existing.error();
        return false;
    }
    run_id = existing.integer(0);
    // A run stored earlier already has its failures, warnings and figures; going on would insert
    // them a second time, since those tables have no constraint against it.
    if (!added) return true;

    // Prepared once and run for each failure; run() resets the statement and clears its values, so
    // nothing carries over from one row to the next.
    Statement failure(db,
                      "INSERT INTO failures(run_id, program, repetition, check_name, reason, "
                      "copies, copy) VALUES (?,?,?,?,?,?,?)");
    for (const auto& f : d.validation.failures) {
        failure.bind_all(run_id, f.program, f.repetition, f.check, f.reason, f.copies, f.copy);
        if (!failure.run()) {
            error = failure.error();
            return false;
        }
    }
    Statement warning(db, "INSERT INTO warnings(run_id, warning, message) VALUES (?,?,?)");
    for (const auto& w : d.warnings) {
        warning.bind(1, run_id);
        warning.bind(2, w.id);
        warning.bind(3, w.message);
        if (!warning.run()) {
            error = warning.error();
            return false;
        }
    }

    // Program, figure and unit are stored once and shared by the runs that report them, and rows
    // in `figures` hold just the id. The same figure in another unit is a separate name, so values
    // of different units do not fall into one series.
    Statement name_insert(
        db, "INSERT OR IGNORE INTO figure_names(program, figure, unit) VALUES (?,?,?)");
    Statement name_select(db,
                          "SELECT id FROM figure_names WHERE program = ? AND figure = ? AND "
                          "unit = ?");
    Statement figure(db,
                     "INSERT INTO figures(run_id, name_id, value, n, missing, mean, sd, min, max, "
                     "cv, mad, decimals, noisy, reason) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    Statement sample(db,
                     "INSERT INTO samples(figure_id, repetition, round, value) VALUES (?,?,?,?)");
    for (const auto& f : d.figures) {
        name_insert.bind(1, f.program);
        name_insert.bind(2, f.figure);
        name_insert.bind(3, f.unit);
        name_select.bind(1, f.program);
        name_select.bind(2, f.figure);
        name_select.bind(3, f.unit);
        if (!name_insert.run() || !name_select.row()) {
            error = name_insert.ok() ? name_select.error() : name_insert.error();
            return false;
        }
        const long long name_id = name_select.integer(0);
        // row() leaves the select in the middle of its result, and SQLite refuses new binds until
        // a reset; the next figure would otherwise look up this one's name. The id is copied out
        // first, as a reset ends access to the row.
        sqlite3_reset(name_select.stmt);
        figure.bind_all(run_id, name_id, f.value, f.n, f.missing, f.mean, f.sd, f.min, f.max, f.cv,
                        f.mad, f.decimals, f.noisy, f.reason);
        if (!figure.run()) {
            error = figure.error();
            return false;
        }
        // Must be read before the sample inserts below, since each of them changes the
        // connection's last rowid.
        const long long figure_id = sqlite3_last_insert_rowid(db);
        for (std::size_t i = 0; i < f.samples.size(); ++i) {
            sample.bind(1, figure_id);
            // Repetitions count from 1, so samples[0] is stored as repetition 1.
            sample.bind(2, static_cast<long long>(i + 1));
            // Measured in interleaved rounds, repetition k ran in round k.
            sample.bind(3, d.run.settings.rounds ? std::optional<int>(static_cast<int>(i + 1))
                                                 : std::optional<int>());
            sample.bind(4, f.samples[i]);
            if (!sample.run()) {
                error = sample.error();
                return false;
            }
        }
    }
    test_kill_point();
    return true;
}

}  // namespace

// BEGIN IMMEDIATE takes the write lock at the start, so waiting for another run happens before any
// row is written. The statements of insert_run_rows are finalized when it returns, so none is
// still active at the COMMIT.
bool store_run(HistoryStore& store, const ResultsDocument& document, const fs::path& folder,
               long long& run_id, bool& added, std::string& error) {
    sqlite3* db = store.db.get();
    std::string reason;
    added = false;
    if (!exec(db, "BEGIN IMMEDIATE", reason) ||
        !insert_run_rows(db, document, folder, run_id, added, reason) ||
        !exec(db, "COMMIT", reason)) {
        // When BEGIN itself failed there is no transaction and this ROLLBACK fails too, which does
        // no harm; its message is kept apart from `reason`.
        std::string ignored;
        exec(db, "ROLLBACK", ignored);
        // insert_run_rows may have set this before a later row or the COMMIT failed. `run_id` is
        // not reset, so it means nothing after false.
        added = false;
        error = "cannot update the history store " + store.path.string() + ": " + reason;
        return false;
    }
    return true;
}

namespace {

bool read_machine_and_build(sqlite3* db, long long run_id, StoredRun& r, std::string& error) {
    Statement s(db,
                "SELECT m.id, m.identity, m.hostname, m.cpu_model, m.logical_processors, "
                "m.memory_bytes, m.os, m.kernel, b.id, b.identity, b.name, b.compiler, "
                "b.compiler_id, b.build_type, b.cxx_flags, b.cxx_flags_build_type, b.sanitize, "
                "b.optimised FROM runs r JOIN machines m ON m.id = r.machine_id JOIN builds b ON "
                "b.id = r.build_id WHERE r.id = ?");
    s.bind(1, run_id);
    if (!s.row()) {
        error = s.error();
        return false;
    }
    // The braces fill StoredMachine in the order its members are declared, not in the order of the
    // SELECT. The two optional counts come last there, so columns 6 and 7 are read before 4 and 5.
    // Reordering the struct or the query means changing these indexes.
    r.machine = {s.integer(0), s.text(1), s.text(2),          s.text(3),
                 s.text(6),    s.text(7), s.maybe_integer(4), s.maybe_integer(5)};
    r.build = {s.integer(8), s.text(9),  s.text(10), s.text(11),         s.text(12),
               s.text(13),   s.text(14), s.text(15), s.integer(16) != 0, s.integer(17) != 0};
    return true;
}

// Figures come back in the order they were inserted. A NULL becomes an empty optional through the
// maybe_ reads, because a plain read would turn it into 0 and make a missing value look measured.
bool read_figures(sqlite3* db, long long run_id, StoredRun& r, std::string& error) {
    Statement s(db,
                "SELECT f.id, n.program, n.figure, n.unit, f.value, f.n, f.missing, f.mean, f.sd, "
                "f.min, f.max, f.cv, f.mad, f.decimals, f.noisy, f.reason FROM figures f JOIN "
                "figure_names n ON n.id = f.name_id WHERE f.run_id = ? ORDER BY f.id");
    // One prepared statement serves the inner query of every figure, with only the figure's id
    // bound anew.
    Statement samples(db,
                      "SELECT repetition, round, value FROM samples WHERE figure_id = ? ORDER BY "
                      "rowid");
    s.bind(1, run_id);
    while (s.row()) {
        StoredFigure f;
        f.program = s.text(1);
        f.figure = s.text(2);
        f.unit = s.text(3);
        f.value = s.maybe_real(4);
        f.n = static_cast<int>(s.integer(5));
        f.missing = static_cast<int>(s.integer(6));
        f.mean = s.maybe_real(7);
        f.sd = s.maybe_real(8);
        f.min = s.maybe_real(9);
        f.max = s.maybe_real(10);
        f.cv = s.maybe_real(11);
        f.mad = s.maybe_real(12);
        if (auto d = s.maybe_integer(13)) f.decimals = static_cast<int>(*d);
        f.noisy = s.integer(14) != 0;
        f.reason = s.maybe_text(15);
        samples.bind(1, s.integer(0));
        while (samples.row()) {
            StoredSample sample;
            sample.repetition = static_cast<int>(samples.integer(0));
            if (auto round = samples.maybe_integer(1)) sample.round = static_cast<int>(*round);
            sample.value = samples.maybe_real(2);
            f.samples.push_back(sample);
        }
        // Even after its last row the statement must be reset before it takes another figure's id.
        sqlite3_reset(samples.stmt);
        r.figures.push_back(std::move(f));
    }
    // row() is false both at the end and on an error; only SQLITE_DONE means that all figures were
    // read.
    if (s.status != SQLITE_DONE) {
        error = s.error();
        return false;
    }
    return true;
}

}  // namespace

// Failures, warnings and figures are appended to `r`, so callers should pass a fresh StoredRun.
// After false it may be partly filled.
bool read_stored_run(HistoryStore& store, long long run_id, StoredRun& r, std::string& error) {
    sqlite3* db = store.db.get();
    Statement s(db,
                "SELECT name, folder, started, finished, wall_seconds, compiler_version, "
                "source_revision, source_dirty, tool_version, build_dir, settings, non_standard, "
                "passed, interrupted FROM runs WHERE id = ?");
    s.bind(1, run_id);
    if (!s.row()) {
        // A query that ended without a row has status SQLITE_DONE, which ok() accepts, so the id
        // is unknown; otherwise the query itself failed.
        error =
            s.ok() ? "no run " + std::to_string(run_id) + " in " + store.path.string() : s.error();
        return false;
    }
    r.id = run_id;
    r.name = s.text(0);
    r.folder = s.text(1);
    r.started = s.text(2);
    r.finished = s.text(3);
    r.wall_seconds = s.maybe_real(4);
    r.compiler_version = s.text(5);
    r.source_revision = s.text(6);
    r.source_dirty = s.integer(7) != 0;
    r.tool_version = s.text(8);
    r.build_dir = s.text(9);
    // With exceptions turned off, text that is not valid JSON gives a discarded value instead of a
    // throw, so the rest of the run can still be read.
    r.settings = json::parse(s.text(10), nullptr, false);
    r.non_standard = json::parse(s.text(11), nullptr, false);
    r.passed = s.integer(12) != 0;
    r.interrupted = s.integer(13) != 0;

    Statement failures(db,
                       "SELECT program, repetition, check_name, reason, copies, copy FROM "
                       "failures WHERE run_id = ? ORDER BY rowid");
    failures.bind(1, run_id);
    while (failures.row()) {
        RecordedFailure f;
        f.program = failures.text(0);
        f.repetition = static_cast<int>(failures.integer(1));
        f.check = failures.text(2);
        f.reason = failures.text(3);
        // NULL leaves the member as it was constructed, so a failure without a copy count does not
        // read back as 0 copies.
        if (auto c = failures.maybe_integer(4)) f.copies = static_cast<int>(*c);
        if (auto c = failures.maybe_integer(5)) f.copy = static_cast<int>(*c);
        r.failures.push_back(std::move(f));
    }
    // The table holds a warning's id and message, so the remaining member of RecordedWarning comes
    // back value-initialised.
    Statement warnings(db, "SELECT warning, message FROM warnings WHERE run_id = ? ORDER BY rowid");
    warnings.bind(1, run_id);
    while (warnings.row()) r.warnings.push_back({warnings.text(0), warnings.text(1), {}});
    return read_machine_and_build(db, run_id, r, error) && read_figures(db, run_id, r, error);
}

}  // namespace benchkit
