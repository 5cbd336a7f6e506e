// SQLite as a benchmark peer, at our store's durability: one table of key and
// value, write-ahead log with synchronous=FULL (every commit is synced before
// it returns), prepared statements, and one transaction per batch.
#pragma once

#include <filesystem>

#include "bench/subject.h"

struct sqlite3;
struct sqlite3_stmt;

namespace strivora::bench {

class SqliteSubject final : public Subject {
 public:
  explicit SqliteSubject(std::filesystem::path folder);
  ~SqliteSubject() override;

  void open() override;
  void close() override;
  void prepareRead(const std::vector<std::string>& keys) override { readKeys_ = keys; }
  void runRead() override;
  std::optional<std::string> lastReadValue() override { return values_.at(0); }
  void dropReadAnswer() override { values_ = {}; }
  void prepareWrite(const std::vector<Entry>& entries) override { entries_ = entries; }
  void runWrite() override;
  void prepareMerge(const std::string& key, const std::string& incoming) override;
  void runMerge() override;
  void remove(const std::string& key) override;
  void dropCaches() override;

 private:
  void execute(const char* sql);
  sqlite3_stmt* prepare(const char* sql);
  void step(sqlite3_stmt* statement, int expected);
  std::optional<std::string> select(const std::string& key);
  void upsert(const std::string& key, const std::string& value);
  void fail(const char* what);

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  std::vector<std::string> readKeys_;
  std::vector<std::optional<std::string>> values_;
  std::vector<Entry> entries_;
  Entry merge_;
};

}  // namespace strivora::bench
