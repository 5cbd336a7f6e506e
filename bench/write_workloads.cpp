// Write of one short value, and Write of a batch of short values, into a
// store of a given size. The batch rewrites existing keys (cycling through
// them when the store holds fewer than the batch), so the store keeps its
// size from one iteration to the next.
#include <memory>
#include <string>

#include "bench/bench_stores.h"
#include "bench/contest.h"
#include "bench/physical_limit.h"
#include "bench/workloads.h"
#include "datastore/engine/store_names.h"

namespace strivora::bench {

namespace {

// The entries of the `round`-th write of `count` values into a store of
// `size` keys: consecutive keys, going round the store.
std::vector<Entry> rewrites(std::size_t size, std::size_t count, std::size_t round) {
  std::vector<Entry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t index = (round * count + i) % size;
    entries.emplace_back(keyName(index), shortValue(index, round + 1));
  }
  return entries;
}

// The manifest our store writes for such a write, replaced atomically.
Contender limit(std::size_t size, std::size_t count) {
  Subject& ours = filledStore(SubjectKind::kOurs, size);
  ours.prepareWrite(rewrites(size, count, 0));
  ours.runWrite();
  ours.prepareWrite({});
  auto manifest =
      std::make_shared<FileBytes>(readWhole(ourStoreFolder(size) / datastore::kManifestFileName));
  const std::filesystem::path target = limitFolder(size) / datastore::kManifestFileName;
  return {.name = "limit",
          .before = {},
          .run =
              [manifest, target] {
                atomicReplace(target, std::string_view(manifest->data.get(), manifest->size));
              },
          .after = {},
          .finish = {}};
}

std::vector<Contender> writeValues(std::size_t size, std::size_t count) {
  std::vector<Contender> contenders;
  for (SubjectKind kind : kSubjects) {
    Subject& subject = filledStore(kind, size);
    auto round = std::make_shared<std::size_t>(1);
    contenders.push_back(
        {.name = std::string(subjectName(kind)),
         .before = [&subject, round, size,
                    count] { subject.prepareWrite(rewrites(size, count, (*round)++)); },
         .run = [&subject] { subject.runWrite(); },
         .after = {},
         .finish = [&subject] { subject.prepareWrite({}); }});
  }
  contenders.push_back(limit(size, count));
  return contenders;
}

}  // namespace

void registerWriteWorkloads() {
  for (std::size_t size : kStoreSizes) {
    registerContest("write_one", size, kSyncedSeconds, [size] { return writeValues(size, 1); });
  }
  for (std::size_t size : kStoreSizes) {
    registerContest("write_batch", size, kSyncedSeconds,
                    [size] { return writeValues(size, kBatchEntries); });
  }
}

}  // namespace strivora::bench
