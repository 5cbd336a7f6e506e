/*
 * Drives one SQLite connection through five statements that open() compiles once and close()
 * finalizes. The prepare calls only copy keys or entries into members; the run methods then do the
 * database work between the shared begin and commit statements, while remove() commits on its own.
 * An unexpected SQLite result during this work ends in fail(), which aborts the process. open()
 * has to come before any run method, as the statements are null until then.
 */
#include "bench/sqlite_subject.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "datastore/engine/deep_merge.h"

namespace strivora::bench {

SqliteSubject::SqliteSubject(std::filesystem::path folder) : file_(folder / "store.sqlite") {
  std::filesystem::create_directories(folder);
}

SqliteSubject::~SqliteSubject() { close(); }

void SqliteSubject::fail(const char* what) {
  std::fprintf(stderr, "sqlite: %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "no database");
  std::abort();
}

void SqliteSubject::execute(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
}

sqlite3_stmt* SqliteSubject::prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
      SQLITE_OK) {
    fail(sql);
  }
  return statement;
}

// Runs a statement that yields no rows and resets it, so that the same compiled statement can be
// bound and stepped again.
void SqliteSubject::step(sqlite3_stmt* statement, int expected) {
  if (sqlite3_step(statement) != expected) fail(sqlite3_sql(statement));
  sqlite3_reset(statement);
}

void SqliteSubject::open() {
  close();
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file_.c_str(), &db_, flags, nullptr) != SQLITE_OK) fail("open");
  // WAL mode is kept in the database file, but synchronous belongs to the connection, so it has to
  // be set at each open.
  execute("PRAGMA journal_mode=WAL");
  execute("PRAGMA synchronous=FULL");
  execute("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
  // Compiled only after the table exists, because SQLite resolves table names while preparing.
  begin_ = prepare("BEGIN");
  commit_ = prepare("COMMIT");
  select_ = prepare("SELECT value FROM kv WHERE key = ?1");
  upsert_ = prepare(
      "INSERT INTO kv (key, value) VALUES (?1, ?2) "
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  delete_ = prepare("DELETE FROM kv WHERE key = ?1");
}

void SqliteSubject::close() {
  values_ = {};
  // Statements go before the connection: sqlite3_close refuses with SQLITE_BUSY while one is left.
  // Finalizing null does nothing, so closing twice, or before any open, is harmless.
  for (sqlite3_stmt* statement : {begin_, commit_, select_, upsert_, delete_}) {
    sqlite3_finalize(statement);
  }
  begin_ = commit_ = select_ = upsert_ = delete_ = nullptr;
  if (db_ != nullptr && sqlite3_close(db_) != SQLITE_OK) fail("close");
  db_ = nullptr;
}

std::optional<std::string> SqliteSubject::select(const std::string& key) {
  // SQLITE_STATIC makes SQLite keep the pointer without copying, so the key must outlive the step;
  // each use binds again first.
  sqlite3_bind_text(select_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  std::optional<std::string> value;
  const int result = sqlite3_step(select_);
  if (result == SQLITE_ROW) {
    const auto* text = static_cast<const char*>(sqlite3_column_blob(select_, 0));
    // Copied before the reset below, which invalidates the column's memory. A missing key leaves
    // the optional empty.
    value.emplace(text, static_cast<std::size_t>(sqlite3_column_bytes(select_, 0)));
  } else if (result != SQLITE_DONE) {
    fail("select");
  }
  sqlite3_reset(select_);
  return value;
}

void SqliteSubject::upsert(const std::string& key, const std::string& value) {
  sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_text(upsert_, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  step(upsert_, SQLITE_DONE);
}

void SqliteSubject::runRead() {
  step(begin_, SQLITE_DONE);
  values_.reserve(readKeys_.size());
  for (const std::string& key : readKeys_) values_.push_back(select(key));
  step(commit_, SQLITE_DONE);
}

void SqliteSubject::runWrite() {
  step(begin_, SQLITE_DONE);
  for (const auto& [key, value] : entries_) upsert(key, value);
  step(commit_, SQLITE_DONE);
}

void SqliteSubject::prepareMerge(const std::string& key, const std::string& incoming) {
  merge_ = {key, incoming};
}

// Read, merge and write back in one transaction, with the same deep merge as
// our store, so that only the storage differs.
void SqliteSubject::runMerge() {
  step(begin_, SQLITE_DONE);
  std::optional<std::string> stored = select(merge_.first);
  // With nothing stored, the incoming text is written as it is, without passing through the merge.
  if (!stored) {
    upsert(merge_.first, merge_.second);
  } else {
    datastore::MergeResult merged = datastore::deepMergeJson(*stored, merge_.second);
    if (merged.outcome != datastore::MergeResult::Outcome::kMerged) fail("merge");
    upsert(merge_.first, merged.text);
  }
  step(commit_, SQLITE_DONE);
}

void SqliteSubject::remove(const std::string& key) {
  sqlite3_bind_text(delete_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  step(delete_, SQLITE_DONE);
}

void SqliteSubject::dropCaches() { sqlite3_db_release_memory(db_); }

}  // namespace strivora::bench
