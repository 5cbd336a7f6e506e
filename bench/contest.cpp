/*
 * Runs a group of contenders inside one benchmark and reports the median of each. registerContest
 * stores the factory, and when the benchmark starts, its contenders go to runContest, which
 * collects one sample from each per iteration. After the last iteration the finish hooks run and
 * the medians become counters.
 */
#include "bench/contest.h"

#include <algorithm>
#include <chrono>

namespace strivora::bench {

namespace {

double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  // Takes the upper middle for an even count: for 4, 1, 3, 2 the index is 2 and the result is 3.
  // nth_element reorders the samples, which is why they are taken by value.
  const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), middle, samples.end());
  return *middle;
}

double timed(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

}  // namespace

void runContest(benchmark::State& state, std::vector<Contender> contenders) {
  std::vector<std::vector<double>> samples(contenders.size());
  std::size_t round = 0;
  for (auto _ : state) {
    double total = 0;
    for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
      // With four contenders, round 0 runs 0, 1, 2, 3 and round 1 runs 1, 2, 3, 0.
      const std::size_t index = (round + turn) % contenders.size();
      const Contender& contender = contenders[index];
      if (contender.before) contender.before();
      const double seconds = timed(contender.run);
      if (contender.after) contender.after();
      samples[index].push_back(seconds);
      total += seconds;
    }
    ++round;
    // Only the timed runs count towards the minimum time, not the before and after hooks.
    state.SetIterationTime(total);
  }
  for (std::size_t index = 0; index < contenders.size(); ++index) {
    if (contenders[index].finish) contenders[index].finish();
    state.counters[contenders[index].name] = median(std::move(samples[index]));
  }
}

void registerContest(const std::string& workload, std::size_t size, double minSeconds,
                     std::function<std::vector<Contender>()> make) {
  const std::string name = workload + "/" + std::to_string(size);
  // The library may call this function several times while it settles the iteration count, so
  // `make` must be able to set up its contenders repeatedly.
  benchmark::RegisterBenchmark(
      name.c_str(),
      [make = std::move(make)](benchmark::State& state) { runContest(state, make()); })
      ->UseManualTime()
      ->MinTime(minSeconds)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace strivora::bench
