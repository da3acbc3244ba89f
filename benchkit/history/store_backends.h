// What the store's two databases share with the store: its tables, its migration, and the
// opening of each (its marks checked, a new store made, an older one brought up to date).
#pragma once

#include <filesystem>
#include <string>

#include "history/store.h"

namespace benchkit {

// The tables of the store's schema, in the database's own types.
std::string store_schema_sql(bool postgresql);
// Brings an SQLite store of schema 1 to the current schema, inside the caller's write
// transaction with foreign keys off: runs get their identities, failures and warnings their
// order of their own.
bool migrate_from_schema_1(StoreDatabase* db, std::string& error);

std::string sha256_hex(const std::string& bytes);

bool open_sqlite_store(const std::filesystem::path& path, bool create, HistoryStore& store,
                       std::string& error);
bool open_postgresql_store(const std::string& url, bool create, HistoryStore& store,
                           std::string& error);

}  // namespace benchkit
