// Merge of a 1 KB JSON object into a stored 10 KB object, in a store of a
// given size. The incoming object names members the stored one has, with new
// numbers each time, so the stored object changes but keeps its size from one
// iteration to the next. The peers read, merge (with our deep merge) and
// write back in one batch.
#include <memory>
#include <string>

#include "bench/bench_stores.h"
#include "bench/contest.h"
#include "bench/physical_limit.h"
#include "bench/workloads.h"
#include "datastore/engine/value_file_name.h"

namespace strivora::bench {

namespace {

constexpr const char* kMergeKey = "merge-object";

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

// The merged value our store writes, replaced atomically.
Contender limit(std::size_t size) {
  const std::string file = datastore::valueFileName(kMergeKey);
  auto merged = std::make_shared<FileBytes>(readWhole(ourStoreFolder(size) / file));
  const std::filesystem::path target = limitFolder(size) / file;
  return {.name = "limit",
          .before = {},
          .run =
              [merged, target] {
                atomicReplace(target, std::string_view(merged->data.get(), merged->size));
              },
          .after = {},
          .finish = {}};
}

std::vector<Contender> merge(std::size_t size) {
  std::vector<Contender> contenders;
  for (SubjectKind kind : kSubjects) {
    Subject& subject = storeWithObject(kind, size);
    auto version = std::make_shared<std::size_t>(2);
    contenders.push_back({.name = std::string(subjectName(kind)),
                          .before =
                              [&subject, version] {
                                subject.prepareMerge(kMergeKey, jsonObject(kIncomingObjectBytes,
                                                                           "member", (*version)++));
                              },
                          .run = [&subject] { subject.runMerge(); },
                          .after = {},
                          .finish = [&subject] { subject.remove(kMergeKey); }});
  }
  contenders.push_back(limit(size));
  return contenders;
}

}  // namespace

void registerMergeWorkloads() {
  for (std::size_t size : kStoreSizes) {
    registerContest("merge", size, kSyncedSeconds, [size] { return merge(size); });
  }
}

}  // namespace strivora::bench
