// Launch (a new instance on an existing store, then a Read of every key),
// the peak memory of a launch, and a Read of random keys on a warm store.
#include <string>

#include "bench/bench_stores.h"
#include "bench/memory_probe.h"
#include "bench/physical_limit.h"
#include "bench/workloads.h"
#include "datastore/store_names.h"

namespace strivora::bench {

namespace {

constexpr SubjectKind kSubjects[] = {SubjectKind::kOurs, SubjectKind::kSqlite,
                                     SubjectKind::kLevelDb};
constexpr unsigned kRandomSeed = 42;

std::string name(std::string_view workload, std::string_view subject, std::size_t size) {
  return std::string(workload) + "/" + std::string(subject) + "/" + std::to_string(size);
}

void launch(benchmark::State& state, SubjectKind kind, std::size_t size) {
  Subject& subject = filledStore(kind, size);
  subject.prepareRead(storeKeys(size));
  for (auto _ : state) {
    subject.close();
    timeIteration(state, [&] {
      subject.open();
      subject.runRead();
    });
    if (!subject.lastReadValue()) state.SkipWithError("first key not found");
  }
  subject.dropReadAnswer();
}

// Reading the store's bytes: the manifest file, whole.
void launchLimit(benchmark::State& state, std::size_t size) {
  const std::filesystem::path manifest = ourStoreFolder(size) / datastore::kManifestFileName;
  for (auto _ : state) {
    timeIteration(state, [&] { benchmark::DoNotOptimize(readWhole(manifest)); });
  }
}

void launchMemory(benchmark::State& state, SubjectKind kind, std::size_t size) {
  filledStore(kind, size);
  closeAllStores();
  std::size_t peak = 0;
  for (auto _ : state) peak = launchPeakInChild(kind, size);
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["stored_bytes"] = static_cast<double>(storedBytes(size));
}

void randomRead(benchmark::State& state, SubjectKind kind, std::size_t size) {
  Subject& subject = filledStore(kind, size);
  subject.prepareRead(randomKeys(size, kRandomReadKeys, kRandomSeed));
  subject.runRead();  // warms the store
  for (auto _ : state) {
    subject.dropReadAnswer();
    timeIteration(state, [&] { subject.runRead(); });
  }
  subject.dropReadAnswer();
}

}  // namespace

void registerLaunchWorkloads() {
  for (std::size_t size : kStoreSizes) {
    for (SubjectKind kind : kSubjects) {
      registerTimed(name("launch", subjectName(kind), size),
                    [=](benchmark::State& state) { launch(state, kind, size); });
    }
    registerTimed(name("launch", "limit", size),
                  [=](benchmark::State& state) { launchLimit(state, size); });
  }
  for (std::size_t size : kStoreSizes) {
    for (SubjectKind kind : kSubjects) {
      benchmark::RegisterBenchmark(
          name("memory", subjectName(kind), size).c_str(),
          [=](benchmark::State& state) { launchMemory(state, kind, size); })
          ->Iterations(1)
          ->Repetitions(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

void registerReadWorkloads() {
  for (std::size_t size : kStoreSizes) {
    for (SubjectKind kind : kSubjects) {
      registerTimed(name("read", subjectName(kind), size),
                    [=](benchmark::State& state) { randomRead(state, kind, size); });
    }
  }
}

void registerTimed(const std::string& benchmarkName, std::function<void(benchmark::State&)> body) {
  benchmark::RegisterBenchmark(benchmarkName.c_str(),
                               [body = std::move(body)](benchmark::State& state) { body(state); })
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace strivora::bench
