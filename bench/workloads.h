// The workloads, each registered for every store size and for ours, each peer
// and the physical limit, under names "<workload>/<subject>/<size>" that
// results_table.py reads. Times are measured by hand around the timed part
// only (UseManualTime); preparing requests and closing stores are not timed.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>

namespace strivora::bench {

void registerLaunchWorkloads();
void registerReadWorkloads();
void registerWriteWorkloads();
void registerLongValueWorkloads();
void registerMergeWorkloads();

// Times `work` as one iteration of `state`.
template <typename Work>
void timeIteration(benchmark::State& state, Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.SetIterationTime(elapsed.count());
}

// Registers a benchmark timed with timeIteration.
void registerTimed(const std::string& name, std::function<void(benchmark::State&)> body);

}  // namespace strivora::bench
