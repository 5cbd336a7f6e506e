// One value of 1 MB in a store of a given size: its Write (over an earlier
// version of itself), a cold Read (the store's memory dropped, the operating
// system's page cache warm) and a warm Read.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_stores.h"
#include "bench/contest.h"
#include "bench/physical_limit.h"
#include "bench/workloads.h"
#include "datastore/engine/value_file_name.h"

namespace strivora::bench {

namespace {

constexpr const char* kLongKey = "long-value";

// Two versions, written in turn, so that no write leaves the stored value as
// it was (a peer may skip the pages of an unchanged value).
const std::string& theLongValue(std::size_t version) {
  static const std::string values[] = {longValue(0), longValue(1)};
  return values[version % 2];
}

// Stores the long value (version 0), untimed.
Subject& storeWithLongValue(SubjectKind kind, std::size_t size) {
  Subject& subject = filledStore(kind, size);
  subject.prepareWrite({{kLongKey, theLongValue(0)}});
  subject.runWrite();
  subject.prepareWrite({});
  return subject;
}

// Leaves the store with its short values only, as the other workloads expect.
void removeLongValue(Subject& subject) {
  subject.prepareWrite({});
  subject.dropReadAnswer();
  subject.remove(kLongKey);
}

void checkLongValue(Subject& subject, SubjectKind kind) {
  std::optional<std::string> value = subject.lastReadValue();
  if (value && *value == theLongValue(0)) return;
  std::fprintf(stderr, "%s: wrong long value\n", std::string(subjectName(kind)).c_str());
  std::abort();
}

std::filesystem::path limitFile(std::size_t size) {
  return limitFolder(size) / datastore::valueFileName(kLongKey);
}

std::vector<Contender> longWrite(std::size_t size) {
  std::vector<Contender> contenders;
  for (SubjectKind kind : kSubjects) {
    Subject& subject = storeWithLongValue(kind, size);
    auto version = std::make_shared<std::size_t>(1);
    contenders.push_back({.name = std::string(subjectName(kind)),
                          .before =
                              [&subject, version] {
                                subject.prepareWrite({{kLongKey, theLongValue((*version)++)}});
                              },
                          .run = [&subject] { subject.runWrite(); },
                          .after = {},
                          .finish = [&subject] { removeLongValue(subject); }});
  }
  contenders.push_back({.name = "limit",
                        .before = {},
                        .run = [size] { atomicReplace(limitFile(size), theLongValue(0)); },
                        .after = {},
                        .finish = {}});
  return contenders;
}

std::vector<Contender> longRead(std::size_t size, bool cold) {
  std::vector<Contender> contenders;
  for (SubjectKind kind : kSubjects) {
    Subject& subject = storeWithLongValue(kind, size);
    subject.prepareRead({kLongKey});
    subject.runRead();
    checkLongValue(subject, kind);
    contenders.push_back({.name = std::string(subjectName(kind)),
                          .before =
                              [&subject, cold] {
                                subject.dropReadAnswer();
                                if (cold) subject.dropCaches();
                              },
                          .run = [&subject] { subject.runRead(); },
                          .after = {},
                          .finish =
                              [&subject, kind] {
                                checkLongValue(subject, kind);
                                removeLongValue(subject);
                              }});
  }
  if (cold) {
    atomicReplace(limitFile(size), theLongValue(0));
    contenders.push_back({.name = "limit",
                          .before = {},
                          .run = [size] { benchmark::DoNotOptimize(readWhole(limitFile(size))); },
                          .after = {},
                          .finish = {}});
    return contenders;
  }
  // A warm read can do no better than one copy of the value into a new buffer.
  auto copy = std::make_shared<std::string>();
  contenders.push_back({.name = "limit",
                        .before = [copy] { std::string().swap(*copy); },
                        .run =
                            [copy] {
                              *copy = theLongValue(0);
                              benchmark::DoNotOptimize(copy->data());
                            },
                        .after = {},
                        .finish = {}});
  return contenders;
}

}  // namespace

void registerLongValueWorkloads() {
  for (std::size_t size : kStoreSizes) {
    registerContest("long_write", size, kSyncedSeconds, [size] { return longWrite(size); });
  }
  for (std::size_t size : kStoreSizes) {
    registerContest("long_cold_read", size, kFileSeconds, [size] { return longRead(size, true); });
  }
  for (std::size_t size : kStoreSizes) {
    registerContest("long_warm_read", size, kMemorySeconds,
                    [size] { return longRead(size, false); });
  }
}

}  // namespace strivora::bench
