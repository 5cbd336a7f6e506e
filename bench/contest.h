// Paired measurement: ours, the peers and the physical limit run in turn
// within every iteration of one benchmark, in an order that rotates from one
// iteration to the next, so that they share whatever the machine is doing at
// the time (other processes' disk writes make a sync take from a fraction of a
// millisecond to tens of milliseconds). Each contender's median time becomes
// a counter named after it, in seconds; the benchmark's own time is the sum.
//
// Not thread-safe: one benchmark thread runs a contest.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace strivora::bench {

struct Contender {
  std::string name;              // "ours", "sqlite", "leveldb" or "limit"
  std::function<void()> before;  // untimed, before each run; may be empty
  std::function<void()> run;     // timed
  std::function<void()> after;   // untimed, after each run; may be empty
  std::function<void()> finish;  // untimed, once after the last run; may be empty
};

void runContest(benchmark::State& state, std::vector<Contender> contenders);

// Registers "<workload>/<size>", whose contenders `make` sets up (untimed)
// when the benchmark starts; a repetition runs until the contenders' times
// add up to `minSeconds`.
void registerContest(const std::string& workload, std::size_t size, double minSeconds,
                     std::function<std::vector<Contender>()> make);

}  // namespace strivora::bench
