// A prepared SQLite statement that finalizes itself, and the few binds and reads the store uses.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>

namespace benchkit {

struct Statement {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    int status = SQLITE_OK;  // of the prepare, then of the last step

    Statement(sqlite3* database, const char* sql) : db(database) {
        status = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt); }

    bool ok() const { return status == SQLITE_OK || status == SQLITE_ROW || status == SQLITE_DONE; }
    std::string error() const { return sqlite3_errmsg(db); }

    void bind(int i, const std::string& v) {
        sqlite3_bind_text(stmt, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, long long v) { sqlite3_bind_int64(stmt, i, v); }
    void bind(int i, int v) { sqlite3_bind_int64(stmt, i, v); }
    void bind(int i, bool v) { sqlite3_bind_int64(stmt, i, v ? 1 : 0); }
    void bind(int i, double v) { sqlite3_bind_double(stmt, i, v); }
    template <class T>
    void bind(int i, const std::optional<T>& v) {
        if (v)
            bind(i, *v);
        else
            sqlite3_bind_null(stmt, i);
    }
    // The values bound to parameters 1, 2, ... in order.
    template <class... T>
    void bind_all(const T&... values) {
        int i = 0;
        (bind(++i, values), ...);
    }
    // One step: true while it yields a row.
    bool row() {
        status = sqlite3_step(stmt);
        return status == SQLITE_ROW;
    }
    // Runs a statement that yields no row, and makes it ready to run again with new binds.
    bool run() {
        status = sqlite3_step(stmt);
        const bool done = status == SQLITE_DONE || status == SQLITE_ROW;
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return done;
    }
    bool null(int col) const { return sqlite3_column_type(stmt, col) == SQLITE_NULL; }
    std::string text(int col) const {
        const auto* p = sqlite3_column_text(stmt, col);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)))
                 : std::string();
    }
    long long integer(int col) const { return sqlite3_column_int64(stmt, col); }
    double real(int col) const { return sqlite3_column_double(stmt, col); }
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
