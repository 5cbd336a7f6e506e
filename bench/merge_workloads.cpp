// Merge of a 1 KB JSON object into a stored 10 KB object, in a store of a
// given size. The incoming object names members the stored one has, with new
// numbers each time, so the stored object changes but keeps its size from one
// iteration to the next. The peers read, merge (with our deep merge) and
// write back in one batch.
#include <string>

#include "bench/bench_stores.h"
#include "bench/physical_limit.h"
#include "bench/workloads.h"
#include "datastore/value_file_name.h"

namespace strivora::bench {

namespace {

constexpr SubjectKind kSubjects[] = {SubjectKind::kOurs, SubjectKind::kSqlite,
                                     SubjectKind::kLevelDb};
constexpr const char* kMergeKey = "merge-object";

std::string name(std::string_view workload, std::string_view subject, std::size_t size) {
  return std::string(workload) + "/" + std::string(subject) + "/" + std::to_string(size);
}

// Stores the 10 KB object and merges once, untimed.
Subject& storeWithObject(SubjectKind kind, std::size_t size) {
  Subject& subject = filledStore(kind, size);
  subject.prepareWrite({{kMergeKey, jsonObject(kStoredObjectBytes, "member", 0)}});
  subject.runWrite();
  subject.prepareWrite({});
  subject.prepareMerge(kMergeKey, jsonObject(kIncomingObjectBytes, "member", 1));
  subject.runMerge();
  return subject;
}

void merge(benchmark::State& state, SubjectKind kind, std::size_t size) {
  Subject& subject = storeWithObject(kind, size);
  std::size_t version = 2;
  for (auto _ : state) {
    subject.prepareMerge(kMergeKey, jsonObject(kIncomingObjectBytes, "member", version++));
    timeIteration(state, [&] { subject.runMerge(); });
  }
  subject.remove(kMergeKey);
}

// The merged value our store writes, replaced atomically.
void mergeLimit(benchmark::State& state, std::size_t size) {
  storeWithObject(SubjectKind::kOurs, size);
  const std::string file = datastore::valueFileName(kMergeKey);
  const FileBytes merged = readWhole(ourStoreFolder(size) / file);
  const std::string_view bytes(merged.data.get(), merged.size);
  const std::filesystem::path target = limitFolder(size) / file;
  for (auto _ : state) timeIteration(state, [&] { atomicReplace(target, bytes); });
  filledStore(SubjectKind::kOurs, size).remove(kMergeKey);
}

}  // namespace

void registerMergeWorkloads() {
  for (std::size_t size : kStoreSizes) {
    for (SubjectKind kind : kSubjects) {
      registerTimed(name("merge", subjectName(kind), size),
                    [=](benchmark::State& state) { merge(state, kind, size); });
    }
    registerTimed(name("merge", "limit", size),
                  [=](benchmark::State& state) { mergeLimit(state, size); });
  }
}

}  // namespace strivora::bench
