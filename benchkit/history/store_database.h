// The database under the history store, as the store and its queries use it: prepared
// statements with numbered (?1) or positional (?) parameters, rows read by column, and a write
// transaction that writers take one at a time. SQLite and PostgreSQL each implement it; the SQL
// the store and its queries send is what both accept.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace benchkit {

class StoreQuery {
   public:
    virtual ~StoreQuery() = default;
    virtual void bind_text(int i, const std::string& v) = 0;
    virtual void bind_integer(int i, long long v) = 0;
    virtual void bind_real(int i, double v) = 0;
    virtual void bind_null(int i) = 0;
    // The next row: true while there is one; false at the end (done()) or on a failure.
    virtual bool step() = 0;
    virtual bool done() const = 0;
    virtual bool failed() const = 0;
    // Ready to run again; the binds stay.
    virtual void reset() = 0;
    virtual void clear_bindings() = 0;
    virtual bool is_null(int col) const = 0;
    virtual std::string text(int col) const = 0;
    virtual long long integer(int col) const = 0;
    virtual double real(int col) const = 0;
    virtual std::string error() const = 0;
};

class StoreDatabase {
   public:
    virtual ~StoreDatabase() = default;
    virtual std::unique_ptr<StoreQuery> prepare(const char* sql) = 0;
    // Statements that yield no rows, several at once separated by semicolons.
    virtual bool exec(const char* sql, std::string& error) = 0;
    // A transaction that writes: one writer at a time, the others wait for it.
    virtual bool begin_writing(std::string& error) = 0;
    virtual bool commit(std::string& error) = 0;
    virtual void rollback() = 0;
    // The Julian day of a text column holding an ISO 8601 time (its offset honoured; none read
    // as UTC), NULL where it holds no such time.
    virtual std::string julian_day_sql(const std::string& column) const = 0;
};

// A prepared statement of either database, with the binds and reads the store uses.
struct Statement {
    std::unique_ptr<StoreQuery> query;

    Statement(StoreDatabase* db, const char* sql) : query(db->prepare(sql)) {}

    bool ok() const { return !query->failed(); }
    bool done() const { return query->done(); }
    std::string error() const { return query->error(); }

    void bind(int i, const std::string& v) { query->bind_text(i, v); }
    void bind(int i, const char* v) { query->bind_text(i, v); }
    void bind(int i, long long v) { query->bind_integer(i, v); }
    void bind(int i, int v) { query->bind_integer(i, v); }
    void bind(int i, bool v) { query->bind_integer(i, v ? 1 : 0); }
    void bind(int i, double v) { query->bind_real(i, v); }
    template <class T>
    void bind(int i, const std::optional<T>& v) {
        if (v)
            bind(i, *v);
        else
            query->bind_null(i);
    }
    // The values bound to parameters 1, 2, ... in order.
    template <class... T>
    void bind_all(const T&... values) {
        int i = 0;
        (bind(++i, values), ...);
    }
    // One step: true while it yields a row.
    bool row() { return query->step(); }
    // Every row it yields with `values` bound to parameters 1, 2, ..., each read by `read` and
    // added to `rows`; false, with the database's reason in `error`, where a step failed before
    // the last row. Ready to run again after.
    template <class T, class Read, class... V>
    bool read_rows(std::vector<T>& rows, std::string& error, Read read, const V&... values) {
        bind_all(values...);
        while (row()) rows.push_back(read(*this));
        const bool whole = done();
        if (!whole) error = this->error();
        reset();
        return whole;
    }
    // Runs a statement to its first row or its end, and makes it ready to run again with new
    // binds.
    bool run() {
        query->step();
        const bool fine = !query->failed();
        query->reset();
        query->clear_bindings();
        return fine;
    }
    void reset() { query->reset(); }
    bool null(int col) const { return query->is_null(col); }
    std::string text(int col) const { return query->text(col); }
    long long integer(int col) const { return query->integer(col); }
    double real(int col) const { return query->real(col); }
    std::optional<double> maybe_real(int col) const {
        return null(col) ? std::nullopt : std::optional<double>(real(col));
    }
    std::optional<long long> maybe_integer(int col) const {
        return null(col) ? std::nullopt : std::optional<long long>(integer(col));
    }
    std::optional<std::string> maybe_text(int col) const {
        return null(col) ? std::nullopt : std::optional<std::string>(text(col));
    }
};

}  // namespace benchkit
