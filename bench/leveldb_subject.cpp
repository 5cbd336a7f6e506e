/*
 * Runs the benchmark's reads, writes and merges against one LevelDB database. The prepared keys,
 * entries and merge pair stay in the object, so a run can be repeated, even after a reopen, while
 * read answers are lost on close(). Reads, writes and removals need open() first. A failed status
 * ends the process through check(), except for a missing key, which get() turns into an empty
 * optional.
 */
#include "bench/leveldb_subject.h"

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <cstdio>
#include <cstdlib>

#include "datastore/engine/deep_merge.h"

namespace strivora::bench {

namespace {

void check(const leveldb::Status& status, const char* what) {
  if (status.ok()) return;
  std::fprintf(stderr, "leveldb: %s: %s\n", what, status.ToString().c_str());
  std::abort();
}

leveldb::WriteOptions syncedWrites() {
  leveldb::WriteOptions options;
  options.sync = true;
  return options;
}

}  // namespace

LevelDbSubject::LevelDbSubject(std::filesystem::path folder) : folder_(std::move(folder)) {}

LevelDbSubject::~LevelDbSubject() { close(); }

// LevelDB locks its folder, so opening it again while the old instance lives would fail; close()
// must come first.
void LevelDbSubject::open() {
  close();
  leveldb::Options options;
  options.create_if_missing = true;
  leveldb::DB* db = nullptr;
  check(leveldb::DB::Open(options, folder_.string(), &db), "open");
  db_.reset(db);
}

void LevelDbSubject::close() {
  values_ = {};
  db_.reset();
}

std::optional<std::string> LevelDbSubject::get(const std::string& key) {
  std::string value;
  const leveldb::Status status = db_->Get(leveldb::ReadOptions(), key, &value);
  if (status.IsNotFound()) return std::nullopt;
  check(status, "get");
  return value;
}

void LevelDbSubject::runRead() {
  values_.reserve(readKeys_.size());
  for (const std::string& key : readKeys_) values_.push_back(get(key));
}

void LevelDbSubject::runWrite() {
  leveldb::WriteBatch batch;
  for (const auto& [key, value] : entries_) batch.Put(key, value);
  check(db_->Write(syncedWrites(), &batch), "write");
}

void LevelDbSubject::prepareMerge(const std::string& key, const std::string& incoming) {
  merge_ = {key, incoming};
}

// Read, merge and write back, with the same deep merge as our store, so that
// only the storage differs. (One writer, so no lock is needed around it.)
void LevelDbSubject::runMerge() {
  std::optional<std::string> stored = get(merge_.first);
  leveldb::WriteBatch batch;
  if (!stored) {
    // With nothing stored, the incoming text becomes the value as it stands, without a merge.
    batch.Put(merge_.first, merge_.second);
  } else {
    datastore::MergeResult merged = datastore::deepMergeJson(*stored, merge_.second);
    // Stops before the batch is written, so a failed merge leaves the stored value as it was.
    if (merged.outcome != datastore::MergeResult::Outcome::kMerged) std::abort();
    batch.Put(merge_.first, merged.text);
  }
  check(db_->Write(syncedWrites(), &batch), "merge");
}

// LevelDB reports success for an absent key too, so check() passes then.
void LevelDbSubject::remove(const std::string& key) {
  check(db_->Delete(syncedWrites(), key), "delete");
}

void LevelDbSubject::dropCaches() { open(); }

}  // namespace strivora::bench
