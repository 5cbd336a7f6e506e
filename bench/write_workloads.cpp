// Write of one short value, and Write of a batch of short values, into a
// store of a given size. The batch rewrites existing keys (cycling through
// them when the store holds fewer than the batch), so the store keeps its
// size from one iteration to the next.
#include <string>

#include "bench/bench_stores.h"
#include "bench/physical_limit.h"
#include "bench/workloads.h"
#include "datastore/store_names.h"

namespace strivora::bench {

namespace {

constexpr SubjectKind kSubjects[] = {SubjectKind::kOurs, SubjectKind::kSqlite,
                                     SubjectKind::kLevelDb};

std::string name(std::string_view workload, std::string_view subject, std::size_t size) {
  return std::string(workload) + "/" + std::string(subject) + "/" + std::to_string(size);
}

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

void writeValues(benchmark::State& state, SubjectKind kind, std::size_t size, std::size_t count) {
  Subject& subject = filledStore(kind, size);
  std::size_t round = 0;
  for (auto _ : state) {
    subject.prepareWrite(rewrites(size, count, round++));
    timeIteration(state, [&] { subject.runWrite(); });
  }
  subject.prepareWrite({});
}

// The manifest our store writes for that write, replaced atomically.
void writeLimit(benchmark::State& state, std::size_t size, std::size_t count) {
  Subject& ours = filledStore(SubjectKind::kOurs, size);
  ours.prepareWrite(rewrites(size, count, 0));
  ours.runWrite();
  ours.prepareWrite({});
  const FileBytes manifest = readWhole(ourStoreFolder(size) / datastore::kManifestFileName);
  const std::string_view bytes(manifest.data.get(), manifest.size);
  const std::filesystem::path target = limitFolder(size) / datastore::kManifestFileName;
  for (auto _ : state) {
    timeIteration(state, [&] { atomicReplace(target, bytes); });
  }
}

void registerWrites(std::string_view workload, std::size_t count) {
  for (std::size_t size : kStoreSizes) {
    for (SubjectKind kind : kSubjects) {
      registerTimed(name(workload, subjectName(kind), size),
                    [=](benchmark::State& state) { writeValues(state, kind, size, count); });
    }
    registerTimed(name(workload, "limit", size),
                  [=](benchmark::State& state) { writeLimit(state, size, count); });
  }
}

}  // namespace

void registerWriteWorkloads() {
  registerWrites("write_one", 1);
  registerWrites("write_batch", kBatchEntries);
}

}  // namespace strivora::bench
