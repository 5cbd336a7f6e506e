// Launch (a new instance on an existing store, then a Read of every key),
// the peak memory of a launch, and a Read of random keys on a warm store.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_stores.h"
#include "bench/contest.h"
#include "bench/memory_probe.h"
#include "bench/physical_limit.h"
#include "bench/workloads.h"
#include "datastore/engine/store_names.h"

namespace strivora::bench {

namespace {

// With one seed, randomKeys() gives each subject the same keys at a given size, so their read
// times can be compared.
constexpr unsigned kRandomSeed = 42;

// Ends the whole run, since the time of a read that found nothing would mean nothing.
[[noreturn]] void missing(std::string_view what) {
  std::fprintf(stderr, "%.*s: a stored key read as missing\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

// Closing the store and checking the answer stay outside the timed part, which is open() plus the
// read. The lambdas run after this function returns and hold the subjects by reference, so the
// subjects must outlive it. The last run leaves its store open.
std::vector<Contender> launch(std::size_t size) {
  std::vector<Contender> contenders;
  for (SubjectKind kind : kSubjects) {
    Subject& subject = filledStore(kind, size);
    // Set once for all iterations, so the prepared keys have to survive the close() before each
    // run.
    subject.prepareRead(storeKeys(size));
    contenders.push_back({.name = std::string(subjectName(kind)),
                          .before = [&subject] { subject.close(); },
                          .run =
                              [&subject] {
                                subject.open();
                                subject.runRead();
                              },
                          .after =
                              [&subject, kind] {
                                if (!subject.lastReadValue()) missing(subjectName(kind));
                                subject.dropReadAnswer();
                              },
                          .finish = {}});
  }
  // Reading the store's bytes: the manifest file, whole.
  const std::filesystem::path manifest = ourStoreFolder(size) / datastore::kManifestFileName;
  contenders.push_back({.name = "limit",
                        .before = {},
                        .run = [manifest] { benchmark::DoNotOptimize(readWhole(manifest)); },
                        .after = {},
                        .finish = {}});
  return contenders;
}

// The drop before each run is needed for more than timing: LevelDbSubject::runRead() appends to
// the values it holds, so without it a second run would end with 200 answers instead of 100.
std::vector<Contender> randomRead(std::size_t size) {
  std::vector<Contender> contenders;
  for (SubjectKind kind : kSubjects) {
    Subject& subject = filledStore(kind, size);
    subject.prepareRead(randomKeys(size, kRandomReadKeys, kRandomSeed));
    subject.runRead();  // warms the store
    contenders.push_back({.name = std::string(subjectName(kind)),
                          .before = [&subject] { subject.dropReadAnswer(); },
                          .run = [&subject] { subject.runRead(); },
                          .after = {},
                          .finish = [&subject] { subject.dropReadAnswer(); }});
  }
  return contenders;
}

void launchMemory(benchmark::State& state, SubjectKind kind, std::size_t size) {
  filledStore(kind, size);
  // The child opens the same folder, and LevelDB lets only one process at a time hold a database,
  // so this process must let go first.
  closeAllStores();
  std::size_t peak = 0;
  for (auto _ : state) peak = launchPeakInChild(kind, size);
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["stored_bytes"] = static_cast<double>(storedBytes(size));
}

}  // namespace

void registerLaunchWorkloads() {
  for (std::size_t size : kStoreSizes) {
    registerContest("launch", size, kSyncedSeconds, [size] { return launch(size); });
  }
  for (std::size_t size : kStoreSizes) {
    for (SubjectKind kind : kSubjects) {
      const std::string name =
          "memory/" + std::string(subjectName(kind)) + "/" + std::to_string(size);
      // The fixed count keeps the library from repeating the child launch to fill its minimum
      // time.
      benchmark::RegisterBenchmark(
          name.c_str(), [=](benchmark::State& state) { launchMemory(state, kind, size); })
          ->Iterations(1)
          ->Repetitions(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// The request names 100 keys at each size: as many as the smallest store holds, but at most one in
// a thousand of the largest.
void registerReadWorkloads() {
  for (std::size_t size : kStoreSizes) {
    registerContest("read", size, kMemorySeconds, [size] { return randomRead(size); });
  }
}

}  // namespace strivora::bench
