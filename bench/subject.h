// A store under benchmark: ours or a peer, on a folder of its own. Every
// operation is one batch (one request, or one transaction) and is durable
// when it returns. A subject aborts the run on any failure, so that no
// benchmark ever times an error path.
//
// Requests are prepared before the timed part, as the script framework hands
// the store a ready request; run*() then does the timed work.
//
// Not thread-safe: one benchmark thread drives a subject.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_data.h"

namespace strivora::bench {

enum class SubjectKind { kOurs, kSqlite, kLevelDb };

std::string_view subjectName(SubjectKind kind);

class Subject {
 public:
  virtual ~Subject() = default;

  // A new instance on whatever the folder holds (creating an empty store the
  // first time); close() drops the instance. Opening an open subject closes
  // it first.
  virtual void open() = 0;
  virtual void close() = 0;

  virtual void prepareRead(const std::vector<std::string>& keys) = 0;
  // Reads the prepared keys; the values stay held until the next call.
  virtual void runRead() = 0;
  // The value that the last runRead() found for its only key.
  virtual std::optional<std::string> lastReadValue() = 0;
  // Frees what the last runRead() left (its answer), outside the timed part.
  virtual void dropReadAnswer() = 0;

  // A prepared write runs once: the request may be used up by it.
  virtual void prepareWrite(const std::vector<Entry>& entries) = 0;
  virtual void runWrite() = 0;

  // A burst: one write request per entry, all sent at once, each committed
  // (and durable) before it is answered; returns once all are answered.
  // The peers commit each on its own; the default does just that.
  virtual void runBurst(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
      prepareWrite({entry});
      runWrite();
    }
  }

  // Merges the JSON object `incoming` into the object stored under `key`.
  virtual void prepareMerge(const std::string& key, const std::string& incoming) = 0;
  virtual void runMerge() = 0;

  virtual void remove(const std::string& key) = 0;

  // Makes the next read come from the files rather than from the store's own
  // memory (the operating system's page cache stays warm).
  virtual void dropCaches() = 0;
};

}  // namespace strivora::bench
