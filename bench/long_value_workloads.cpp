// One value of 1 MB in a store of a given size: its Write (over an earlier
// version of itself), a cold Read (the store's memory dropped, the operating
// system's page cache warm) and a warm Read.
#include <cstring>
#include <string>

#include "bench/bench_stores.h"
#include "bench/physical_limit.h"
#include "bench/workloads.h"
#include "datastore/value_file_name.h"

namespace strivora::bench {

namespace {

constexpr SubjectKind kSubjects[] = {SubjectKind::kOurs, SubjectKind::kSqlite,
                                     SubjectKind::kLevelDb};
constexpr const char* kLongKey = "long-value";

std::string name(std::string_view workload, std::string_view subject, std::size_t size) {
  return std::string(workload) + "/" + std::string(subject) + "/" + std::to_string(size);
}

// Two versions, written in turn, so that no write leaves the stored value as
// it was (a peer may skip the pages of an unchanged value).
const std::string& theLongValue(std::size_t version) {
  static const std::string values[] = {longValue(0), longValue(1)};
  return values[version % 2];
}

// Stores the long value once, untimed, so that every timed write replaces it.
Subject& storeWithLongValue(SubjectKind kind, std::size_t size) {
  Subject& subject = filledStore(kind, size);
  subject.prepareWrite({{kLongKey, theLongValue(0)}});
  subject.runWrite();
  subject.prepareWrite({});
  return subject;
}

void checkLongValue(benchmark::State& state, Subject& subject) {
  std::optional<std::string> value = subject.lastReadValue();
  if (!value || *value != theLongValue(0)) state.SkipWithError("wrong long value");
}

// Leaves the store with its short values only, as the other workloads expect.
void removeLongValue(Subject& subject) {
  subject.prepareWrite({});
  subject.dropReadAnswer();
  subject.remove(kLongKey);
}

void longWrite(benchmark::State& state, SubjectKind kind, std::size_t size) {
  Subject& subject = storeWithLongValue(kind, size);
  std::size_t version = 1;
  for (auto _ : state) {
    subject.prepareWrite({{kLongKey, theLongValue(version++)}});
    timeIteration(state, [&] { subject.runWrite(); });
  }
  removeLongValue(subject);
}

void longRead(benchmark::State& state, SubjectKind kind, std::size_t size, bool cold) {
  Subject& subject = storeWithLongValue(kind, size);
  subject.prepareRead({kLongKey});
  subject.runRead();
  checkLongValue(state, subject);
  for (auto _ : state) {
    subject.dropReadAnswer();
    if (cold) subject.dropCaches();
    timeIteration(state, [&] { subject.runRead(); });
  }
  checkLongValue(state, subject);
  removeLongValue(subject);
}

std::filesystem::path longValueFile(std::size_t size) {
  return limitFolder(size) / datastore::valueFileName(kLongKey);
}

void longWriteLimit(benchmark::State& state, std::size_t size) {
  for (auto _ : state) {
    timeIteration(state, [&] { atomicReplace(longValueFile(size), theLongValue(0)); });
  }
}

void longColdReadLimit(benchmark::State& state, std::size_t size) {
  atomicReplace(longValueFile(size), theLongValue(0));
  for (auto _ : state) {
    timeIteration(state, [&] { benchmark::DoNotOptimize(readWhole(longValueFile(size))); });
  }
}

// A warm read can do no better than one copy of the value into a new buffer.
void longWarmReadLimit(benchmark::State& state) {
  const std::string& value = theLongValue(0);
  for (auto _ : state) {
    std::string copy;
    timeIteration(state, [&] {
      copy = value;
      benchmark::DoNotOptimize(copy.data());
    });
  }
}

}  // namespace

void registerLongValueWorkloads() {
  for (std::size_t size : kStoreSizes) {
    for (SubjectKind kind : kSubjects) {
      registerTimed(name("long_write", subjectName(kind), size),
                    [=](benchmark::State& state) { longWrite(state, kind, size); });
    }
    registerTimed(name("long_write", "limit", size),
                  [=](benchmark::State& state) { longWriteLimit(state, size); });
  }
  for (const bool cold : {true, false}) {
    const std::string workload = cold ? "long_cold_read" : "long_warm_read";
    for (std::size_t size : kStoreSizes) {
      for (SubjectKind kind : kSubjects) {
        registerTimed(name(workload, subjectName(kind), size),
                      [=](benchmark::State& state) { longRead(state, kind, size, cold); });
      }
      registerTimed(name(workload, "limit", size), [=](benchmark::State& state) {
        if (cold) return longColdReadLimit(state, size);
        longWarmReadLimit(state);
      });
    }
  }
}

}  // namespace strivora::bench
