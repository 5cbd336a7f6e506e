// Bursts: 1 to 1,000 single-key write requests sent at once to a store of
// 1,000 keys. Ours gets them on its store queue together, as a script's
// unawaited writes arrive, and answers each once it is durable; SQLite and
// LevelDB commit each request on its own, as they would for the same calls;
// the limit is what the format needs at the least for the whole burst, one
// atomic replace of the manifest that holds all of it.
#include <memory>
#include <string>

#include "bench/bench_stores.h"
#include "bench/contest.h"
#include "bench/physical_limit.h"
#include "bench/workloads.h"
#include "datastore/engine/store_names.h"

namespace strivora::bench {

namespace {

constexpr std::size_t kBurstStoreSize = 1000;

// Keys of the burst's own, written again with new values each round.
std::vector<Entry> burstEntries(std::size_t count, std::size_t round) {
  std::vector<Entry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    entries.emplace_back("burst-" + std::to_string(i), shortValue(i, round));
  }
  return entries;
}

std::vector<Contender> burst(std::size_t count) {
  std::vector<Contender> contenders;
  for (SubjectKind kind : kSubjects) {
    Subject& subject = filledStore(kind, kBurstStoreSize);
    auto round = std::make_shared<std::size_t>(1);
    auto entries = std::make_shared<std::vector<Entry>>();
    contenders.push_back(
        {.name = std::string(subjectName(kind)),
         .before = [entries, round, count] { *entries = burstEntries(count, (*round)++); },
         .run = [&subject, entries] { subject.runBurst(*entries); },
         .after = {},
         .finish = [&subject] { subject.prepareWrite({}); }});
  }
  // The manifest our store holds after a burst, written once.
  Subject& ours = filledStore(SubjectKind::kOurs, kBurstStoreSize);
  ours.runBurst(burstEntries(count, 0));
  auto manifest = std::make_shared<FileBytes>(
      readWhole(ourStoreFolder(kBurstStoreSize) / datastore::kManifestFileName));
  const std::filesystem::path target = limitFolder(kBurstStoreSize) / datastore::kManifestFileName;
  contenders.push_back({.name = "limit",
                        .before = {},
                        .run =
                            [manifest, target] {
                              atomicReplace(target,
                                            std::string_view(manifest->data.get(), manifest->size));
                            },
                        .after = {},
                        .finish = {}});
  return contenders;
}

}  // namespace

void registerBurstWorkloads() {
  for (std::size_t count : kBurstSizes) {
    registerContest("burst", count, kSyncedSeconds, [count] { return burst(count); });
  }
}

}  // namespace strivora::bench
