/*
 * Keeps finished runs in a relational store and reads them back, with one set of SQL texts for
 * both SQLite and PostgreSQL. open_history() picks the backend from the location and has to
 * succeed first, since storing and reading both go through store.db without checking it. Storing
 * is one write transaction: the machine and build rows are found or made, a run whose identity is
 * already there is left alone, and otherwise the run row goes in before the failures, warnings,
 * figures and samples that hang on its id. Reading follows the same ids back into a StoredRun. The
 * identity strings and hashes built here decide what counts as the same machine, build or run, so
 * their format is as much part of the stored data as the tables are.
 */
#include "history/store.h"

#include <openssl/evp.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "history/store_backends.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The store's tables, in the types both databases take; postgresql_types() turns the row ids
// and numbers into PostgreSQL's (64-bit integers, double precision).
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
@RUNS@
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

// A run is one by its identity alone: two runs of one machine, folder name and start second
// are two runs.
const char* const runs_sql = R"sql(
CREATE TABLE @NAME@(
  id INTEGER PRIMARY KEY, identity TEXT NOT NULL UNIQUE,
  machine_id INTEGER NOT NULL REFERENCES machines, build_id INTEGER NOT NULL REFERENCES builds,
  name TEXT NOT NULL, folder TEXT NOT NULL, started TEXT NOT NULL, finished TEXT NOT NULL,
  wall_seconds REAL, compiler_version TEXT NOT NULL, source_revision TEXT NOT NULL,
  source_dirty INTEGER NOT NULL, tool_version TEXT NOT NULL, build_dir TEXT NOT NULL,
  settings TEXT NOT NULL, non_standard TEXT NOT NULL, passed INTEGER NOT NULL,
  interrupted INTEGER NOT NULL);
)sql";
// Kept apart from runs_sql because these name the table outright while runs_sql takes its name as
// a parameter. The migration drops both indexes by name before it runs this text again; index
// names are unique in a database, so the old ones would otherwise clash.
const char* const runs_index_sql =
    "CREATE INDEX runs_by_series ON runs(machine_id, build_id, started);"
    "CREATE INDEX runs_by_start ON runs(started);";
// Failures and warnings keep the order they were recorded in by their ids.
const char* const notes_sql = R"sql(
CREATE TABLE failures(
  id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES runs, program TEXT NOT NULL,
  repetition INTEGER NOT NULL, check_name TEXT NOT NULL, reason TEXT NOT NULL, copies INTEGER,
  copy INTEGER);
CREATE INDEX failures_by_run ON failures(run_id);
CREATE TABLE warnings(
  id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES runs, warning TEXT NOT NULL,
  message TEXT NOT NULL);
CREATE INDEX warnings_by_run ON warnings(run_id);
)sql";
// Used twice in the migration's INSERT ... SELECT, as the target list and as the source list, so
// that the two cannot drift apart. id and identity are left out because the migration supplies
// them itself.
const char* const run_columns =
    "machine_id, build_id, name, folder, started, finished, wall_seconds, compiler_version, "
    "source_revision, source_dirty, tool_version, build_dir, settings, non_standard, passed, "
    "interrupted";

// The search goes on behind the text just put in, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty string is found at every position and the
// loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string runs_table(const std::string& name) { return replaced(runs_sql, "@NAME@", name); }

// The identity of a run stored by a benchkit of schema 1: that of its results.json when the
// folder still holds it (so that importing the folder again finds it stored), else one from
// what the store kept of it, its old key.
std::string identity_of_stored(const std::string& folder, const std::string& key) {
    // A folder that has been moved or deleted needs no check of its own: the stream does not open,
    // nothing is read, and the empty `bytes` lead to the fallback identity.
    std::ifstream in(fs::path(folder) / "results.json", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad() || bytes.empty()) return "stored:" + sha256_hex(key);
    // With exceptions turned off, malformed JSON comes back as a discarded value, so one damaged
    // results.json costs that run its original identity but does not stop the migration.
    const json results = json::parse(bytes, nullptr, false);
    if (results.is_discarded() || !results_document_problem(results).empty())
        return "stored:" + sha256_hex(key);
    // Goes through the same function as a newly stored run, so both get their identity by one
    // rule. The bytes matter only when the document has no run id.
    return run_identity(results.get<ResultsDocument>(), bytes);
}

// The order of the replacements matters. "id INTEGER PRIMARY KEY" has to become BIGSERIAL first;
// the second rule would otherwise make it a plain BIGINT, which gives new rows no id. After that
// "run_id INTEGER NOT NULL" becomes "run_id BIGINT NOT NULL", and "mean REAL" becomes "mean DOUBLE
// PRECISION".
std::string postgresql_types(std::string sql) {
    sql = replaced(sql, "INTEGER PRIMARY KEY", "BIGSERIAL PRIMARY KEY");
    sql = replaced(sql, " INTEGER", " BIGINT");
    return replaced(sql, " REAL", " DOUBLE PRECISION");
}

}  // namespace

// The runs table and the notes go in at @RUNS@, after machines and builds, which runs refers to,
// and before figures and tags, which refer to runs. PostgreSQL needs a referenced table to exist
// when the reference is declared, so a new table must respect this order too.
std::string store_schema_sql(bool postgresql) {
    const std::string sql =
        replaced(schema_sql, "@RUNS@", runs_table("runs") + runs_index_sql + notes_sql);
    return postgresql ? postgresql_types(sql) : sql;
}

// Runs inside a transaction the caller has opened and, on false, leaves the rollback to it. The
// caller also has to switch foreign keys off before that transaction, as SQLite ignores the switch
// inside one. Works in two passes: SQL moves the rows under placeholder identities such as "schema
// 1 run 7", which satisfy NOT NULL and UNIQUE, then the code below computes the real ones, which
// takes reading files. Run ids are carried over unchanged because figures and tags point at them.
bool migrate_from_schema_1(StoreDatabase* db, std::string& error) {
    // The old tables renamed away and their indexes dropped; the new ones made under the old
    // names, which the other tables' references keep naming.
    const std::string sql =
        std::string(
            "PRAGMA legacy_alter_table=ON;"
            "DROP INDEX runs_by_series; DROP INDEX runs_by_start;"
            "DROP INDEX failures_by_run; DROP INDEX warnings_by_run;"
            "ALTER TABLE runs RENAME TO runs_schema_1;"
            "ALTER TABLE failures RENAME TO failures_schema_1;"
            "ALTER TABLE warnings RENAME TO warnings_schema_1;") +
        runs_table("runs") + runs_index_sql + notes_sql + "INSERT INTO runs(id, identity, " +
        run_columns + ") SELECT id, 'schema 1 run ' || id, " + run_columns +
        " FROM runs_schema_1;"
        "INSERT INTO failures(run_id, program, repetition, check_name, reason, copies, copy) "
        "SELECT run_id, program, repetition, check_name, reason, copies, copy FROM "
        "failures_schema_1 ORDER BY rowid;"
        "INSERT INTO warnings(run_id, warning, message) SELECT run_id, warning, message FROM "
        "warnings_schema_1 ORDER BY rowid;"
        "DROP TABLE runs_schema_1; DROP TABLE failures_schema_1; DROP TABLE warnings_schema_1;"
        "PRAGMA legacy_alter_table=OFF;";
    if (!db->exec(sql.c_str(), error)) return false;
    // All identities are collected before the first UPDATE, and the block ends the reading
    // statement, so that the table is not changed while it is being scanned.
    std::map<long long, std::string> identities;
    {
        // The third column rebuilds the key of schema 1, machine identity, name and start joined
        // by " | ", which identity_of_stored() hashes when the folder no longer gives an identity.
        Statement runs(db,
                       "SELECT r.id, r.folder, m.identity || ' | ' || r.name || ' | ' || "
                       "r.started FROM runs r JOIN machines m ON m.id = r.machine_id");
        while (runs.row())
            identities[runs.integer(0)] = identity_of_stored(runs.text(1), runs.text(2));
        // row() returns false at the end of the rows and on an error alike; only done() tells that
        // every run was seen.
        if (!runs.done()) {
            error = runs.error();
            return false;
        }
    }
    Statement update(db, "UPDATE runs SET identity = ? WHERE id = ?");
    Statement taken(db, "SELECT count(*) FROM runs WHERE identity = ?");
    // The map yields the ids in ascending order, so the oldest row keeps a shared identity. If
    // runs 3 and 8 both come out as "sha256:ab", run 3 gets it, the count for run 8 is then 1, and
    // run 8 becomes "sha256:ab (run 8)".
    for (const auto& [id, identity] : identities) {
        // Two folders holding one results.json: the second keeps a name of its own.
        taken.bind(1, identity);
        const bool free = taken.row() && taken.integer(0) == 0;
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // next turn of the loop depends on this. The count has been read by now; a reset discards
        // the row.
        taken.reset();
        update.bind(1, free ? identity : identity + " (run " + std::to_string(id) + ")");
        update.bind(2, id);
        if (!update.run()) {
            error = update.error();
            return false;
        }
    }
    return true;
}

// Gives 64 lowercase hex digits, two for each of the 32 bytes of the digest.
std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: the byte 0xa7 gives index 10, 'a', and then index 7, '7'.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// An id recorded in the document wins over its contents, so a run stays the same run when its file
// is formatted anew. Without an id the hash covers the exact bytes, and a single changed space
// makes another identity.
std::string run_identity(const ResultsDocument& document, const std::string& file_bytes) {
    if (!document.run.id.empty()) return document.run.id;
    return "sha256:" + sha256_hex(file_bytes);
}

// rfind() limited to position 0 can match only at the start, which makes this a prefix test.
// Whatever does not match is taken as a file path by open_history().
bool is_postgresql_location(const std::string& location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string redacted_location(const std::string& location) {
    if (!is_postgresql_location(location)) return location;
    std::string text = location;
    const auto scheme_end = text.find("://") + 3;
    // The part with user and host ends at the first '/' or '?', or with the text if there is
    // neither.
    const auto authority_end = text.find_first_of("/?", scheme_end);
    // Searching backwards from there finds the last '@' of that part and ignores one in the
    // database name or the query. In "u:a@b@h" the whole "a@b" is masked, not just "a".
    const auto at =
        text.rfind('@', authority_end == std::string::npos ? text.size() : authority_end);
    if (at != std::string::npos && at >= scheme_end) {
        const auto colon = text.find(':', scheme_end);
        // In "u@h:5432" the first colon comes after the '@' and belongs to the port, so nothing is
        // replaced.
        if (colon != std::string::npos && colon < at)
            text.replace(colon + 1, at - colon - 1, "***");
    }
    for (auto p = text.find("password="); p != std::string::npos;
         p = text.find("password=", p + 1)) {
        if (p > 0 && text[p - 1] != '?' && text[p - 1] != '&') continue;
        // 9 is the length of "password=". The value runs to the next '&' or to the end of the
        // text; p stays on the parameter's name, so the search can go on from it whatever the
        // length of the value was.
        const auto value = p + 9;
        const auto end = text.find('&', value);
        text.replace(value, (end == std::string::npos ? text.size() : end) - value, "***");
    }
    return text;
}

// The path given comes first, then the environment variable, then a file in the output folder:
// with nothing set, "out" gives "out/history.sqlite". A variable set to the empty string counts as
// not set.
fs::path history_path(const fs::path& given, const fs::path& out_dir) {
    if (!given.empty()) return given;
    if (const char* env = std::getenv("BENCHKIT_HISTORY"); env && *env) return env;
    return out_dir / "history.sqlite";
}

// A PostgreSQL URL travels as a path too. On POSIX a path keeps its characters as given, the
// double slash included, so string() yields the URL again for the test and for the connection.
bool open_history(const fs::path& location, bool create, HistoryStore& store, std::string& error) {
    if (is_postgresql_location(location.string()))
        return open_postgresql_store(location.string(), create, store, error);
    return open_sqlite_store(location, create, store, error);
}

namespace {

// An unknown count becomes "?" instead of vanishing, so the other parts of a machine's identity
// keep their places.
std::string text_of(const std::optional<long long>& v) { return v ? std::to_string(*v) : "?"; }

// The machine as the series tell machines apart: what a firmware or kernel update leaves as it
// is (processor, layout, memory, OS release, host name), so that such an update shows in its
// series as a change rather than starting another series.
std::string machine_identity(const RecordedMachine& m) {
    // Each key keeps its position even when it is missing: a topology of 1 package, 8 cores and 2
    // threads per core without numa_nodes gives "1,8,2,?".
    std::string topology;
    for (const char* key : {"packages", "cores", "threads_per_core", "numa_nodes"}) {
        const json& t = m.topology;
        topology += std::string(topology.empty() ? "" : ",") +
                    (t.is_object() && t.contains(key) ? t[key].dump() : "?");
    }
    // id_of_identity() compares this string as a whole. A change to its order, separators or units
    // would match none of the machines already stored and would start new series for all of them.
    return m.hostname + " | " + m.cpu_model + " | " + text_of(m.logical_processors) + " cpus | " +
           text_of(m.memory_bytes) + " bytes | " + m.os + " | " + topology;
}

// The build as the series tell builds apart: its folder's name (the preset), compiler and flags.
// Compiler version and source revision are a run's own, so that a new compiler or a new commit
// shows in the series as the change that moved it.
std::string build_name(const RecordedBuild& b) {
    // "build/release" gives "release". A folder with a slash at its end has an empty last part,
    // and then the whole of b.dir serves as the name.
    const std::string name = fs::path(b.dir).filename().string();
    return name.empty() ? b.dir : name;
}
std::string build_identity(const RecordedBuild& b) {
    // The suffix appears only for a sanitized build, so the two kinds are told apart while an
    // ordinary build's identity carries no extra field.
    return build_name(b) + " | " + b.compiler_id + " " + b.compiler + " | " + b.build_type + " | " +
           b.cxx_flags + " | " + b.cxx_flags_build_type + (b.sanitize ? " | sanitize" : "");
}

// The id of the row `select` finds, else of the one `insert` makes (RETURNING id). Looked up
// first, so that a row already there takes nothing of PostgreSQL's id sequence and both
// databases number machines, builds and names alike. Writers take turns: no other makes it
// meanwhile.
bool id_of_row(Statement& select, Statement& insert, long long& id, std::string& error) {
    // Both statements arrive with their values bound, and the insert is stepped only if the select
    // finds nothing. Each is reset after use because insert_figures() passes the same pair again
    // for the next figure.
    if (select.row()) {
        id = select.integer(0);
        select.reset();
        return true;
    }
    // The check of select.ok() comes after this reset and relies on reset() keeping an earlier
    // failure, as SqliteQuery's does. Otherwise a failed lookup would pass for an empty one and
    // lead to an insert.
    select.reset();
    if (!select.ok() || !insert.row()) {
        error = select.ok() ? insert.error() : select.error();
        return false;
    }
    // The id has to be read before the reset, which discards the returned row. The inserted row
    // itself stays: SQLite makes all the changes of an INSERT ... RETURNING in its first step.
    id = insert.integer(0);
    insert.reset();
    return true;
}

bool id_of_identity(StoreDatabase* db, Statement& insert, const char* table,
                    const std::string& identity, long long& id, std::string& error) {
    // A table name cannot be a bound parameter, so it is joined into the text. The callers pass
    // fixed names; the identity, which comes from recorded data, is bound.
    Statement select(db, (std::string("SELECT id FROM ") + table + " WHERE identity = ?").c_str());
    select.bind(1, identity);
    return id_of_row(select, insert, id, error);
}

// A machine already stored is not updated. The kernel is not part of the identity, so its column
// keeps the value of the first run stored from that machine.
bool upsert_machine(StoreDatabase* db, const RecordedMachine& m, long long& id,
                    std::string& error) {
    Statement insert(db,
                     "INSERT INTO machines(identity, hostname, cpu_model, logical_processors, "
                     "memory_bytes, os, kernel) VALUES (?,?,?,?,?,?,?) RETURNING id");
    const std::string identity = machine_identity(m);
    insert.bind_all(identity, m.hostname, m.cpu_model, m.logical_processors, m.memory_bytes, m.os,
                    m.kernel);
    return id_of_identity(db, insert, "machines", identity, id, error);
}

// As with machines, a known build keeps its row unchanged, including the optimised flag, which is
// not part of the identity.
bool upsert_build(StoreDatabase* db, const RecordedBuild& b, long long& id, std::string& error) {
    Statement insert(db,
                     "INSERT INTO builds(identity, name, compiler, compiler_id, build_type, "
                     "cxx_flags, cxx_flags_build_type, sanitize, optimised) VALUES "
                     "(?,?,?,?,?,?,?,?,?) RETURNING id");
    const std::string identity = build_identity(b);
    insert.bind_all(identity, build_name(b), b.compiler, b.compiler_id, b.build_type, b.cxx_flags,
                    b.cxx_flags_build_type, b.sanitize, b.optimised);
    return id_of_identity(db, insert, "builds", identity, id, error);
}

// A test stops benchkit inside the transaction (BENCHKIT_TEST_KILL_STORING=1), after every row
// of the run and before the commit, to show that the store is left as it was.
void test_kill_point() {
    // SIGKILL cannot be caught, so neither a destructor nor the rollback in store_run() runs, and
    // undoing the open transaction is left to the database.
    if (const char* wanted = std::getenv("BENCHKIT_TEST_KILL_STORING"); wanted && *wanted == '1')
        raise(SIGKILL);
}

// A figure's samples, up to this many in one statement: a store on a server elsewhere pays a
// round trip per statement.
constexpr std::size_t samples_per_statement = 200;

// A figure without samples runs no statement and succeeds. `rounds` says whether the run was
// measured in interleaved rounds; if not, the round column is left null.
bool insert_samples(StoreDatabase* db, const RecordedFigure& f, bool rounds, long long figure_id,
                    std::string& error) {
    // 450 samples go out as three statements of 200, 200 and 50 rows. The text is built for each
    // of them because the last one may hold fewer rows.
    for (std::size_t first = 0; first < f.samples.size(); first += samples_per_statement) {
        const std::size_t count = std::min(samples_per_statement, f.samples.size() - first);
        std::string sql = "INSERT INTO samples(figure_id, repetition, round, value) VALUES ";
        for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "(?,?,?,?)" : ",(?,?,?,?)";
        Statement sample(db, sql.c_str());
        for (std::size_t i = 0; i < count; ++i) {
            // Four parameters a row, numbered from 1 across the statement: the row with i = 2
            // takes 9 to 12.
            const int at = static_cast<int>(4 * i);
            // Counts from 1 over the whole figure, not within the statement: the first row of the
            // second statement has first = 200 and i = 0, and so is repetition 201.
            const long long repetition = static_cast<long long>(first + i + 1);
            sample.bind(at + 1, figure_id);
            sample.bind(at + 2, repetition);
            // Measured in interleaved rounds, repetition k ran in round k.
            sample.bind(at + 3, rounds ? std::optional<long long>(repetition) : std::nullopt);
            sample.bind(at + 4, f.samples[first + i]);
        }
        if (!sample.run()) {
            error = sample.error();
            return false;
        }
    }
    return true;
}

// Each figure with its name (made once for all runs) and its samples.
bool insert_figures(StoreDatabase* db, const ResultsDocument& d, long long run_id,
                    std::string& error) {
    // These three statements are prepared once and bound again for each figure, which works only
    // because every path that goes on with the loop resets the ones it has stepped.
    Statement name(db, "SELECT id FROM figure_names WHERE program = ? AND figure = ? AND unit = ?");
    Statement new_name(db,
                       "INSERT INTO figure_names(program, figure, unit) VALUES (?,?,?) RETURNING "
                       "id");
    Statement figure(db,
                     "INSERT INTO figures(run_id, name_id, value, n, missing, mean, sd, min, max, "
                     "cv, mad, decimals, noisy, reason) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
                     "RETURNING id");
    for (const auto& f : d.figures) {
        // Both get their values before it is known which is needed, as id_of_row() decides that.
        // An insert that was bound but not stepped can simply be bound again.
        name.bind_all(f.program, f.figure, f.unit);
        new_name.bind_all(f.program, f.figure, f.unit);
        long long name_id = 0;
        if (!id_of_row(name, new_name, name_id, error)) return false;
        figure.bind_all(run_id, name_id, f.value, f.n, f.missing, f.mean, f.sd, f.min, f.max, f.cv,
                        f.mad, f.decimals, f.noisy, f.reason);
        if (!figure.row()) {
            error = figure.error();
            return false;
        }
        const long long figure_id = figure.integer(0);
        figure.reset();
        if (!insert_samples(db, f, d.run.settings.rounds.has_value(), figure_id, error))
            return false;
    }
    return true;
}

// Whether a run of that identity is stored (its id in run_id), and whether it is this run (same
// folder name and start; the machine's identity may be told otherwise by another benchkit)
// rather than another one that carries its identity.
bool stored_already(StoreDatabase* db, const std::string& identity, const std::string& name,
                    const std::string& started, long long& run_id, bool& found, bool& same,
                    std::string& error) {
    // Returns false only for a database error. When no run is found, run_id and same keep the
    // values they came with, so the caller has to look at found first.
    Statement s(db, "SELECT id, name, started FROM runs WHERE identity = ?");
    s.bind(1, identity);
    found = s.row();
    if (!found) {
        if (!s.ok()) error = s.error();
        return s.ok();
    }
    run_id = s.integer(0);
    same = s.text(1) == name && s.text(2) == started;
    return true;
}

// Needs the write transaction store_run() opens: the lookups and inserts rely on no other writer
// coming between them, and a failure midway leaves rows that only a rollback removes.
bool insert_run_rows(StoreDatabase* db, const ResultsDocument& d, std::string identity,
                     const fs::path& folder, long long& run_id, bool& added, std::string& error) {
    long long machine_id = 0, build_id = 0;
    if (!upsert_machine(db, d.machine, machine_id, error) ||
        !upsert_build(db, d.build, build_id, error))
        return false;
    // The values after these fallbacks are used both for the comparison in stored_already() and
    // for the insert. If the two differed, storing the same run again would look like another run
    // with its identity.
    const std::string name = d.run.folder.empty() ? folder.filename().string() : d.run.folder;
    const std::string started = d.run.started.empty() ? name : d.run.started;
    bool found = false, same = false;
    if (!stored_already(db, identity, name, started, run_id, found, same, error)) return false;
    if (found && !same) {
        // Another run with this one's id (a copied and edited results.json): two runs, never
        // merged; this one's identity adds the hash of its contents.
        identity += " sha256:" + sha256_hex(to_json(d).dump());
        // If this altered document was stored before, it is found under the longer identity and
        // not added twice. If not, run_id still holds the other run's id until the insert below
        // sets it.
        if (!stored_already(db, identity, name, started, run_id, found, same, error)) return false;
    }
    // Success with `added` left false: run_id names the run that was already stored.
    if (found) return true;
    Statement run(db,
                  "INSERT INTO runs(identity, machine_id, build_id, name, folder, started, "
                  "finished, wall_seconds, compiler_version, source_revision, source_dirty, "
                  "tool_version, build_dir, settings, non_standard, passed, interrupted) VALUES "
                  "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) RETURNING id");
    // The 17 values have to follow the order of the column list above. Settings and non-standard
    // notes go in as JSON text, which read_stored_run() parses again; of an interruption only the
    // fact is kept.
    run.bind_all(identity, machine_id, build_id, name, folder.string(), started, d.run.finished,
                 d.run.wall_seconds, d.build.compiler_version, d.tool.source_revision,
                 d.tool.source_tree_dirty, d.tool.version, d.build.dir, json(d.run.settings).dump(),
                 json(d.run.non_standard).dump(), d.validation.passed,
                 d.run.interrupted.has_value());
    if (!run.row()) {
        error = run.error();
        return false;
    }
    run_id = run.integer(0);
    run.reset();
    // Set before the dependent rows are in; store_run() takes it back if one of them or the commit
    // fails.
    added = true;

    Statement failure(db,
                      "INSERT INTO failures(run_id, program, repetition, check_name, reason, "
                      "copies, copy) VALUES (?,?,?,?,?,?,?)");
    // Inserted in the document's order, so that the ascending ids reproduce it when
    // read_stored_run() sorts by id.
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

    if (!insert_figures(db, d, run_id, error)) return false;
    test_kill_point();
    return true;
}

}  // namespace

// Either the whole run is stored or nothing of it. After a failure run_id may hold the id of a row
// that was rolled back, so it means something only when this returns true.
bool store_run(HistoryStore& store, const ResultsDocument& document, const std::string& identity,
               const fs::path& folder, long long& run_id, bool& added, std::string& error) {
    StoreDatabase* db = store.db.get();
    std::string reason;
    added = false;
    // The chain stops at the first step that fails, and `reason` holds its message. The rollback
    // then runs even if the transaction never began; SqliteDatabase ignores the error SQLite gives
    // for that.
    if (!db->begin_writing(reason) ||
        !insert_run_rows(db, document, identity, folder, run_id, added, reason) ||
        !db->commit(reason)) {
        db->rollback();
        added = false;
        error = "cannot update the history store " + store.path.string() + ": " + reason;
        return false;
    }
    return true;
}

// For a caller without the file's bytes: a document that has no run id is identified by the hash
// of its JSON as written out here.
bool store_run(HistoryStore& store, const ResultsDocument& document, const fs::path& folder,
               long long& run_id, bool& added, std::string& error) {
    return store_run(store, document, run_identity(document, to_json(document).dump()), folder,
                     run_id, added, error);
}

namespace {

bool read_machine_and_build(StoreDatabase* db, long long run_id, StoredRun& r, std::string& error) {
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
    // Filled by position in the order of the struct's members, not of the columns: os and kernel,
    // columns 6 and 7, come before the two counts that may be null, columns 4 and 5. The build's
    // columns start at 8.
    r.machine = {s.integer(0), s.text(1), s.text(2),          s.text(3),
                 s.text(6),    s.text(7), s.maybe_integer(4), s.maybe_integer(5)};
    r.build = {s.integer(8), s.text(9),  s.text(10), s.text(11),         s.text(12),
               s.text(13),   s.text(14), s.text(15), s.integer(16) != 0, s.integer(17) != 0};
    return true;
}

bool read_figures(StoreDatabase* db, long long run_id, StoredRun& r, std::string& error) {
    Statement s(db,
                "SELECT f.id, n.program, n.figure, n.unit, f.value, f.n, f.missing, f.mean, f.sd, "
                "f.min, f.max, f.cv, f.mad, f.decimals, f.noisy, f.reason FROM figures f JOIN "
                "figure_names n ON n.id = f.name_id WHERE f.run_id = ? ORDER BY f.id");
    Statement samples(db,
                      "SELECT repetition, round, value FROM samples WHERE figure_id = ? ORDER BY "
                      "repetition");
    // The figures' row ids are kept beside the result: ids[i] has to belong to r.figures[i], so
    // figure_of adds exactly one id for each row it turns into a figure.
    std::vector<long long> ids;
    const auto figure_of = [&ids](const Statement& q) {
        ids.push_back(q.integer(0));
        StoredFigure f;
        f.program = q.text(1);
        f.figure = q.text(2);
        f.unit = q.text(3);
        f.value = q.maybe_real(4);
        f.n = static_cast<int>(q.integer(5));
        f.missing = static_cast<int>(q.integer(6));
        f.mean = q.maybe_real(7);
        f.sd = q.maybe_real(8);
        f.min = q.maybe_real(9);
        f.max = q.maybe_real(10);
        f.cv = q.maybe_real(11);
        f.mad = q.maybe_real(12);
        // Null leaves the field unset, which is not the same as 0 decimals.
        if (auto d = q.maybe_integer(13)) f.decimals = static_cast<int>(*d);
        f.noisy = q.integer(14) != 0;
        f.reason = q.maybe_text(15);
        return f;
    };
    const auto sample_of = [](const Statement& q) {
        StoredSample sample;
        sample.repetition = static_cast<int>(q.integer(0));
        if (auto round = q.maybe_integer(1)) sample.round = static_cast<int>(*round);
        sample.value = q.maybe_real(2);
        return sample;
    };
    if (!s.read_rows(r.figures, error, figure_of, run_id)) return false;
    // One query per figure, run after the list of figures has been read to its end.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!samples.read_rows(r.figures[i].samples, error, sample_of, ids[i])) return false;
    }
    return true;
}

}  // namespace

bool read_stored_run(HistoryStore& store, long long run_id, StoredRun& r, std::string& error) {
    StoreDatabase* db = store.db.get();
    Statement s(db,
                "SELECT identity, name, folder, started, finished, wall_seconds, compiler_version, "
                "source_revision, source_dirty, tool_version, build_dir, settings, non_standard, "
                "passed, interrupted FROM runs WHERE id = ?");
    s.bind(1, run_id);
    if (!s.row()) {
        // No row can mean an unknown id or a failed query; ok() tells them apart, so that a wrong
        // run number gets a message of its own.
        error =
            s.ok() ? "no run " + std::to_string(run_id) + " in " + store.path.string() : s.error();
        return false;
    }
    r.id = run_id;
    r.identity = s.text(0);
    r.name = s.text(1);
    r.folder = s.text(2);
    r.started = s.text(3);
    r.finished = s.text(4);
    r.wall_seconds = s.maybe_real(5);
    r.compiler_version = s.text(6);
    r.source_revision = s.text(7);
    r.source_dirty = s.integer(8) != 0;
    r.tool_version = s.text(9);
    r.build_dir = s.text(10);
    // Text that is not valid JSON gives a discarded value here instead of an exception, and the
    // read goes on.
    r.settings = json::parse(s.text(11), nullptr, false);
    r.non_standard = json::parse(s.text(12), nullptr, false);
    r.passed = s.integer(13) != 0;
    r.interrupted = s.integer(14) != 0;

    Statement failures(db,
                       "SELECT program, repetition, check_name, reason, copies, copy FROM "
                       "failures WHERE run_id = ? ORDER BY id");
    const auto failure_of = [](const Statement& q) {
        RecordedFailure f;
        f.program = q.text(0);
        f.repetition = static_cast<int>(q.integer(1));
        f.check = q.text(2);
        f.reason = q.text(3);
        if (auto c = q.maybe_integer(4)) f.copies = static_cast<int>(*c);
        if (auto c = q.maybe_integer(5)) f.copy = static_cast<int>(*c);
        return f;
    };
    Statement warnings(db, "SELECT warning, message FROM warnings WHERE run_id = ? ORDER BY id");
    const auto warning_of = [](const Statement& q) {
        // The table keeps only a warning's id and message, so the third member stays empty.
        return RecordedWarning{q.text(0), q.text(1), {}};
    };
    // Stops at the first part that fails, with its reason in `error`. r is then only partly filled
    // and is not to be used.
    return failures.read_rows(r.failures, error, failure_of, run_id) &&
           warnings.read_rows(r.warnings, error, warning_of, run_id) &&
           read_machine_and_build(db, run_id, r, error) && read_figures(db, run_id, r, error);
}

}  // namespace benchkit
