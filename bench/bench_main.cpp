// The benchmark executable: registers every workload and runs them, or, when
// started with --memory-child, measures one launch's memory for its parent.
#include <benchmark/benchmark.h>

#include <string_view>

#include "bench/bench_stores.h"
#include "bench/memory_probe.h"
#include "bench/workloads.h"

int main(int argc, char** argv) {
  using namespace strivora::bench;
  if (argc > 1 && std::string_view(argv[1]) == kMemoryChildFlag) {
    return runMemoryChild(argc, argv);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerLaunchWorkloads();
  registerReadWorkloads();
  registerWriteWorkloads();
  registerLongValueWorkloads();
  registerMergeWorkloads();
  registerBurstWorkloads();
  registerProcessWorkloads();
  benchmark::AddCustomContext("bench_folder", runFolder().parent_path().string());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  removeRunFolder();
  return 0;
}
