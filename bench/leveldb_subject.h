// LevelDB as a benchmark peer, at our store's durability: every write is a
// WriteBatch written with sync=true (the log is synced before it returns);
// otherwise the default options an application would start with.
#pragma once

#include <filesystem>
#include <memory>

#include "bench/subject.h"

namespace leveldb {
class DB;
}

namespace strivora::bench {

class LevelDbSubject final : public Subject {
 public:
  explicit LevelDbSubject(std::filesystem::path folder);
  ~LevelDbSubject() override;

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
  // Reopens the database: a new instance has an empty block cache and reads
  // from its table files.
  void dropCaches() override;

 private:
  std::optional<std::string> get(const std::string& key);

  std::filesystem::path folder_;
  std::unique_ptr<leveldb::DB> db_;
  std::vector<std::string> readKeys_;
  std::vector<std::optional<std::string>> values_;
  std::vector<Entry> entries_;
  Entry merge_;
};

}  // namespace strivora::bench
