// Peak resident memory of the launch workload, measured in a child process of
// the benchmark executable so that nothing the benchmarks did before (heap
// left to the allocator, other stores) counts: the child prepares the
// request, resets its peak (/proc/self/clear_refs), opens the store and reads
// every key, and reports how far its peak rose above where it started.
//
// Linux only. Not thread-safe (one child at a time).
#pragma once

#include <cstddef>
#include <string_view>

#include "bench/subject.h"

namespace strivora::bench {

inline constexpr std::string_view kMemoryChildFlag = "--memory-child";

// Runs the launch of `kind` at `size` in a child process and answers the
// growth of its peak resident memory in bytes. The store must be filled and
// closed (closeAllStores()).
std::size_t launchPeakInChild(SubjectKind kind, std::size_t size);

// The child's side, when argv[1] is kMemoryChildFlag; answers the exit code.
int runMemoryChild(int argc, char** argv);

}  // namespace strivora::bench
