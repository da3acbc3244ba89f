// The store in a PostgreSQL database that many machines share: the same tables, their marks in
// a table of their own (benchkit_store), writers taking turns on an advisory lock as SQLite's
// writers do on its file, so that the store's transactions mean the same on both.
#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <vector>

#include "history/store_backends.h"

namespace benchkit {

namespace {

// "BKHS", as in an SQLite store's header: the advisory lock's key and the store's mark.
constexpr long long application_id = 0x424b4853;
constexpr Oid text_type = 25, bigint_type = 20, double_type = 701;

// libpq keeps the message on the connection and later calls overwrite it, so it is copied right
// after the failure; its trailing newline is cut so that the text fits into a longer sentence.
std::string message_of(PGconn* conn) {
    std::string text = PQerrorMessage(conn);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// ?N and ? as PostgreSQL's $N: a bare ? is the next parameter, as SQLite numbers them.
std::string numbered_parameters(const char* sql) {
    // next is the greatest number used so far, as a bare ? takes the one after it: "?2, ?" becomes
    // "$2, $3", and a ?1 after a ?7 leaves it at 7.
    std::string out;
    int next = 0;
    bool quoted = false;
    for (const char* p = sql; *p; ++p) {
        // A ? inside a string literal is text and is copied as it stands; a doubled quote flips
        // the flag twice and so leaves it inside.
        if (*p == '\'') quoted = !quoted;
        if (*p != '?' || quoted) {
            out += *p;
            continue;
        }
        int n = 0;
        while (p[1] >= '0' && p[1] <= '9') n = n * 10 + (*++p - '0');
        if (n == 0) n = next + 1;
        next = n > next ? n : next;
        out += "$" + std::to_string(n);
    }
    return out;
}

// One statement with its bindings and result. The first step runs it and fetches the complete
// result, and later steps only move row_ along it, so several queries can be read by turns on one
// connection. Bindings outlive reset, which drops the result so that the next step runs the
// statement again. The connection is borrowed from the PostgresqlDatabase that prepared the query
// and has to be open whenever it runs.
class PostgresqlQuery : public StoreQuery {
   public:
    PostgresqlQuery(PGconn* conn, const char* sql) : conn_(conn), sql_(numbered_parameters(sql)) {}
    ~PostgresqlQuery() override { clear_result(); }
    void bind_text(int i, const std::string& v) override { set(i, v, text_type); }
    void bind_integer(int i, long long v) override { set(i, std::to_string(v), bigint_type); }
    void bind_real(int i, double v) override {
        char text[40];
        const auto end = std::to_chars(text, text + sizeof text, v).ptr;
        set(i, std::string(text, end), double_type);
    }
    void bind_null(int i) override {
        // Type 0 leaves the type for the server to infer, which it can only do from the statement,
        // hence the casts about such parameters in filter_sql.
        grow(i);
        values_[i - 1].reset();
        types_[i - 1] = 0;
    }
    bool step() override {
        // A failed statement's error result is still held, so it is not sent again and further
        // steps return false until reset. A statement without rows, such as an INSERT, has zero
        // tuples and is done at its first step.
        if (!result_ && !execute()) return false;
        if (failed_) return false;
        if (++row_ < PQntuples(result_)) return true;
        done_ = true;
        return false;
    }
    bool done() const override { return done_; }
    bool failed() const override { return failed_; }
    void reset() override {
        clear_result();
        failed_ = done_ = false;
        row_ = -1;
    }
    void clear_bindings() override {
        values_.clear();
        types_.clear();
    }
    bool is_null(int col) const override { return PQgetisnull(result_, row_, col) != 0; }
    std::string text(int col) const override {
        return std::string(PQgetvalue(result_, row_, col),
                           static_cast<std::size_t>(PQgetlength(result_, row_, col)));
    }
    long long integer(int col) const override {
        return is_null(col) ? 0 : std::strtoll(PQgetvalue(result_, row_, col), nullptr, 10);
    }
    double real(int col) const override {
        double v = 0;
        const char* text = PQgetvalue(result_, row_, col);
        std::from_chars(text, text + PQgetlength(result_, row_, col), v);
        return v;
    }
    std::string error() const override { return error_; }

   private:
    // Parameters can be bound in any order: binding number 3 first makes room for 1 and 2, which
    // stay null with no type until they are set.
    void grow(int i) {
        if (static_cast<int>(values_.size()) < i) {
            values_.resize(static_cast<std::size_t>(i));
            types_.resize(static_cast<std::size_t>(i), 0);
        }
    }
    void set(int i, std::string v, Oid type) {
        grow(i);
        values_[i - 1] = std::move(v);
        types_[i - 1] = type;
    }
    void clear_result() {
        if (result_) PQclear(result_);
        result_ = nullptr;
    }
    bool execute() {
        // The pointers lead into values_, which must not change until the call returns; a null
        // pointer sends SQL NULL. The final 0 asks for the results as text, which integer and real
        // parse.
        std::vector<const char*> values;
        for (const auto& v : values_) values.push_back(v ? v->c_str() : nullptr);
        result_ = PQexecParams(conn_, sql_.c_str(), static_cast<int>(values.size()), types_.data(),
                               values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result_);
        failed_ = status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK;
        if (failed_) {
            error_ = message_of(conn_);
            return false;
        }
        return true;
    }

    PGconn* conn_;
    std::string sql_;
    std::vector<std::optional<std::string>> values_;
    std::vector<Oid> types_;
    PGresult* result_ = nullptr;
    int row_ = -1;
    bool failed_ = false, done_ = false;
    std::string error_;
};

// Owns the connection and closes it. Queries go through PQexecParams, which takes a single
// statement; exec goes through PQexec, which accepts several in one string, as BEGIN with the lock
// and the schema need.
class PostgresqlDatabase : public StoreDatabase {
   public:
    explicit PostgresqlDatabase(PGconn* conn) : conn_(conn) {}
    ~PostgresqlDatabase() override { PQfinish(conn_); }
    std::unique_ptr<StoreQuery> prepare(const char* sql) override {
        return std::make_unique<PostgresqlQuery>(conn_, sql);
    }
    // As SQLite's julianday: a time with an offset is an instant, one without is read as UTC,
    // and anything else is NULL rather than a failed cast that would fail the whole query.
    std::string julian_day_sql(const std::string& column) const override {
        const std::string time = "'^[0-9]{4}-[0-9]{2}-[0-9]{2}[T ][0-9]{2}:[0-9]{2}:[0-9]{2}";
        // The epoch of 1970-01-01T00:00:00Z is 0, which gives the Julian day 2440587.5. A time
        // without an offset is cast to a plain timestamp, whose epoch does not depend on the
        // session's time zone, and is cut to 19 characters, so a fraction is dropped. The CASE has
        // no ELSE, so text of another form gives NULL, and the arithmetic keeps it NULL.
        return "(CASE WHEN " + column + " ~ " + time +
               "(\\.[0-9]+){0,1}(Z|[+-][0-9]{2}:[0-9]{2})$' THEN EXTRACT(EPOCH FROM CAST(" +
               column + " AS timestamptz)) WHEN " + column + " ~ " + time +
               "' THEN EXTRACT(EPOCH FROM CAST(substr(" + column +
               ", 1, 19) AS timestamp)) END / 86400.0 + 2440587.5)";
    }
    bool exec(const char* sql, std::string& error) override {
        PGresult* r = PQexec(conn_, sql);
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
        error = message_of(conn_);
        return false;
    }
    bool begin_writing(std::string& error) override {
        // The lock belongs to the transaction, so COMMIT or ROLLBACK releases it and no unlock
        // call is needed; a second writer waits here until then.
        return exec(
            ("BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(application_id) + ")").c_str(),
            error);
    }
    bool commit(std::string& error) override { return exec("COMMIT", error); }
    void rollback() override {
        std::string ignored;
        exec("ROLLBACK", ignored);
    }

   private:
    PGconn* conn_;
};

bool read_integer(StoreDatabase& db, const char* sql, long long& value, std::string& error) {
    Statement s(&db, sql);
    if (s.row()) {
        value = s.integer(0);
        return true;
    }
    error = s.ok() ? std::string("no answer to ") + sql : s.error();
    return false;
}

// The store's marks read, or the store made, holding the store's lock so that two benchkits
// making it at once make it once.
bool check_or_create_schema(PostgresqlDatabase& db, const std::string& named, bool create,
                            std::string& error) {
    std::string reason;
    long long marked = 0, tables = 0, id = 0, version = 0;
    const std::string lock =
        "BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(application_id) + ")";
    // The chain stops at its first failure, with reason set by the step that failed.
    // benchkit_store is queried only once pg_tables shows it, since selecting from a missing table
    // is an error.
    bool fine = db.exec(lock.c_str(), reason) &&
                read_integer(db,
                             "SELECT count(*) FROM pg_tables WHERE schemaname = "
                             "current_schema() AND tablename = 'benchkit_store'",
                             marked, reason) &&
                read_integer(db,
                             "SELECT count(*) FROM pg_tables WHERE schemaname = "
                             "current_schema()",
                             tables, reason);
    if (fine && marked == 1)
        fine = read_integer(db, "SELECT application_id FROM benchkit_store", id, reason) &&
               read_integer(db, "SELECT schema_version FROM benchkit_store", version, reason);
    if (!fine) {
        db.rollback();
        error = "cannot read the history store " + named + ": " + reason;
        return false;
    }
    if (marked == 1 && id == application_id && version == history_schema_version)
        return db.commit(error);
    db.rollback();
    if (marked == 1 && id == application_id) {
        error = named + " is a history store of schema " + std::to_string(version) +
                ", which this benchkit does not read (it reads schema " +
                std::to_string(history_schema_version) + "); it has been left unchanged";
        return false;
    }
    if (tables != 0) {
        error = named +
                " holds tables of another program, not a history store of benchkit; it has "
                "been left unchanged";
        return false;
    }
    if (!create) {
        error = named + " holds no runs yet";
        return false;
    }
    // The lock was let go above, so another benchkit may have made the store since; the tables are
    // counted again under the lock before any is created.
    if (!db.exec(lock.c_str(), reason) ||
        !read_integer(db, "SELECT count(*) FROM pg_tables WHERE schemaname = current_schema()",
                      tables, reason)) {
        db.rollback();
        error = "cannot create the history store " + named + ": " + reason;
        return false;
    }
    // Made by another benchkit while this one waited for the lock.
    if (tables != 0) {
        db.rollback();
        // With create false the call reads the marks just made and cannot come back to this point,
        // so the recursion is one deep.
        return check_or_create_schema(db, named, false, error);
    }
    // PostgreSQL's CREATE TABLE is transactional: tables and mark appear together at the commit,
    // and a failure part way leaves none of them behind.
    if (!db.exec(
            (store_schema_sql(true) +
             "CREATE TABLE benchkit_store(application_id BIGINT NOT NULL, schema_version "
             "BIGINT NOT NULL); INSERT INTO benchkit_store VALUES (" +
             std::to_string(application_id) + ", " + std::to_string(history_schema_version) + ")")
                .c_str(),
            reason) ||
        !db.commit(reason)) {
        db.rollback();
        error = "cannot create the history store " + named + ": " + reason;
        return false;
    }
    return true;
}

void no_notices(void*, const char*) {}

}  // namespace

bool open_postgresql_store(const std::string& url, bool create, HistoryStore& store,
                           std::string& error) {
    const std::string named = redacted_location(url);
    store.path = named;
    PGconn* conn = PQconnectdb(url.c_str());
    // PQconnectdb returns an object even for a failed connection, and it too must be finished;
    // wrapping it first lets each return below do that.
    auto db = std::make_unique<PostgresqlDatabase>(conn);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        error = "cannot open the history store " + named + ": " +
                (conn ? message_of(conn) : std::string("out of memory"));
        return false;
    }
    // CREATE TABLE's notices of its implicit indexes are no news.
    PQsetNoticeProcessor(conn, no_notices, nullptr);
    const bool fine = check_or_create_schema(*db, named, create, error);
    store.db = std::move(db);
    return fine;
}

}  // namespace benchkit
