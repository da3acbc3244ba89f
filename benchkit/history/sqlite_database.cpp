// The store in one SQLite file: WAL mode and a busy wait, so that runs finishing at once each
// store theirs; its marks in the file's header (application id and schema version).
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "history/store_backends.h"

namespace benchkit {
namespace fs = std::filesystem;

namespace {

class SqliteQuery : public StoreQuery {
   public:
    SqliteQuery(sqlite3* db, const char* sql) : db_(db) {
        status_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~SqliteQuery() override { sqlite3_finalize(stmt_); }
    void bind_text(int i, const std::string& v) override {
        sqlite3_bind_text(stmt_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bind_integer(int i, long long v) override { sqlite3_bind_int64(stmt_, i, v); }
    void bind_real(int i, double v) override { sqlite3_bind_double(stmt_, i, v); }
    void bind_null(int i) override { sqlite3_bind_null(stmt_, i); }
    bool step() override {
        if (!stmt_) return false;
        status_ = sqlite3_step(stmt_);
        return status_ == SQLITE_ROW;
    }
    bool done() const override { return status_ == SQLITE_DONE; }
    bool failed() const override {
        return status_ != SQLITE_OK && status_ != SQLITE_ROW && status_ != SQLITE_DONE;
    }
    void reset() override {
        sqlite3_reset(stmt_);
        if (!failed()) status_ = SQLITE_OK;
    }
    void clear_bindings() override { sqlite3_clear_bindings(stmt_); }
    bool is_null(int col) const override { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string text(int col) const override {
        const auto* p = sqlite3_column_text(stmt_, col);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    long long integer(int col) const override { return sqlite3_column_int64(stmt_, col); }
    double real(int col) const override { return sqlite3_column_double(stmt_, col); }
    std::string error() const override { return sqlite3_errmsg(db_); }

   private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int status_ = SQLITE_OK;
};

bool exec_on(sqlite3* db, const char* sql, std::string& error) {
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
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!exec_on(db, sql, error)) {
        const int code = sqlite3_errcode(db) & 0xff;
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class SqliteDatabase : public StoreDatabase {
   public:
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}
    ~SqliteDatabase() override { sqlite3_close_v2(db_); }
    std::unique_ptr<StoreQuery> prepare(const char* sql) override {
        return std::make_unique<SqliteQuery>(db_, sql);
    }
    bool exec(const char* sql, std::string& error) override { return exec_on(db_, sql, error); }
    std::string julian_day_sql(const std::string& column) const override {
        return "julianday(" + column + ")";
    }
    bool begin_writing(std::string& error) override {
        return exec_waiting(db_, "BEGIN IMMEDIATE", error);
    }
    bool commit(std::string& error) override { return exec_on(db_, "COMMIT", error); }
    void rollback() override {
        std::string ignored;
        exec_on(db_, "ROLLBACK", ignored);
    }
    sqlite3* handle() const { return db_; }

   private:
    sqlite3* db_;
};

// "BKHS" in the file's header: tells benchkit's store from any other SQLite database.
constexpr int application_id = 0x424b4853;

bool read_integer(sqlite3* db, const char* sql, long long& value, std::string& error) {
    SqliteQuery s(db, sql);
    if (s.step()) {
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

bool create_schema(sqlite3* db, const std::string& named, std::string& error) {
    std::string reason, ignored;
    long long id = 0;
    // Two runs creating the store at once: the second waits here and then finds it made.
    if (!exec_waiting(db, "PRAGMA journal_mode=WAL", reason) ||
        !exec_waiting(db, "BEGIN IMMEDIATE", reason)) {
        error = "cannot create the history store " + named + ": " + reason;
        return false;
    }
    if (!read_integer(db, "PRAGMA application_id", id, reason)) {
        exec_on(db, "ROLLBACK", ignored);
        error = "cannot create the history store " + named + ": " + reason;
        return false;
    }
    if (id == application_id) return exec_on(db, "COMMIT", error);
    const std::string setup =
        store_schema_sql(false) + "PRAGMA application_id=" + std::to_string(application_id) +
        ";PRAGMA user_version=" + std::to_string(history_schema_version) + ";";
    if (!exec_on(db, setup.c_str(), reason) || !exec_on(db, "COMMIT", reason)) {
        exec_on(db, "ROLLBACK", ignored);
        error = "cannot create the history store " + named + ": " + reason;
        return false;
    }
    return true;
}

// A store of schema 1 brought to this one in one transaction: a migration stopped halfway
// leaves it as it was. Another benchkit migrating it at once: the second finds it done.
bool migrate(SqliteDatabase& database, const std::string& named, std::string& error) {
    sqlite3* db = database.handle();
    std::string reason, ignored;
    long long version = 0;
    exec_on(db, "PRAGMA foreign_keys=OFF", ignored);
    bool fine =
        database.begin_writing(reason) && read_integer(db, "PRAGMA user_version", version, reason);
    if (fine && version == 1) {
        const std::string mark = "PRAGMA user_version=" + std::to_string(history_schema_version);
        fine = migrate_from_schema_1(&database, reason) && exec_on(db, mark.c_str(), reason);
    }
    fine = fine && database.commit(reason);
    if (!fine) {
        database.rollback();
        error = "cannot bring the history store " + named + " from schema 1 to schema " +
                std::to_string(history_schema_version) + ": " + reason +
                " (it has been left unchanged)";
    }
    exec_on(db, "PRAGMA foreign_keys=ON", ignored);
    return fine;
}

// A store made by this benchkit (or one of schema 1, migrated), a new one made here, or the
// reason it is neither.
bool check_or_create_schema(SqliteDatabase& database, const std::string& named, bool create,
                            std::string& error) {
    sqlite3* db = database.handle();
    long long id = 0, version = 0, tables = 0;
    std::string reason, ignored;
    // Read in one transaction: another run may create the store meanwhile, and its tables
    // without its id would look like another program's database.
    exec_on(db, "BEGIN", ignored);
    const bool read = read_integer(db, "PRAGMA application_id", id, reason) &&
                      read_integer(db, "PRAGMA user_version", version, reason) &&
                      read_integer(db, "SELECT count(*) FROM sqlite_master", tables, reason);
    const bool garbage = !read && not_a_database(db);  // before the COMMIT's own status
    exec_on(db, "COMMIT", ignored);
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
    if (id == application_id) {
        if (version == history_schema_version) return true;
        if (version == 1) return migrate(database, named, error);
        error = named + " is a history store of schema " + std::to_string(version) +
                (version > history_schema_version
                     ? ", made by a newer benchkit; this one reads schema "
                     : ", older than any this benchkit migrates; this one reads schema ") +
                std::to_string(history_schema_version) + ", and has left it unchanged";
        return false;
    }
    if (tables != 0 || id != 0) {
        error = named +
                " is an SQLite database of another program, not a history store of "
                "benchkit; it has been left unchanged";
        return false;
    }
    if (!create) {
        error = named + " holds no runs yet";
        return false;
    }
    return create_schema(db, named, error);
}

// Whether a link at the store's name is refused: always for root, whose store may sit in a
// folder other users can write to, and for anyone when another user owns the link.
bool refused_link(const fs::path& path, std::string& error) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
    if (geteuid() != 0 && link.st_uid == geteuid()) return false;
    error = path.string() +
            " is a symbolic link, which benchkit does not follow here (it is another user's, or "
            "benchkit runs as root); name the store's own file with --history";
    return true;
}

}  // namespace

bool open_sqlite_store(const fs::path& path, bool create, HistoryStore& store, std::string& error) {
    store.path = path;
    std::error_code ec;
    if (refused_link(path, error)) return false;
    const bool exists = fs::exists(path, ec);
    if (!exists && !create) {
        error = "no history store at " + path.string() +
                " (each benchkit run adds to it; benchkit history import DIR... builds it from "
                "run folders)";
        return false;
    }
    if (exists && !fs::is_regular_file(path, ec)) {
        error = path.string() + " is not a file, so it cannot be the history store";
        return false;
    }
    sqlite3* db = nullptr;
    // A link put in place after the check above is not followed either.
    const bool own_link = fs::is_symlink(path, ec);
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                      (own_link ? 0 : SQLITE_OPEN_NOFOLLOW);
    const int status = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    auto database = std::make_unique<SqliteDatabase>(db);
    if (status != SQLITE_OK) {
        error = "cannot open the history store " + path.string() + ": " +
                (db ? sqlite3_errmsg(db) : sqlite3_errstr(status));
        return false;
    }
    sqlite3_busy_timeout(db, 30000);
    std::string ignored;
    exec_on(db, "PRAGMA foreign_keys=ON", ignored);
    const bool fine = check_or_create_schema(*database, path.string(), create, error);
    store.db = std::move(database);
    return fine;
}

}  // namespace benchkit
