// The workloads, each registered for every store size as a contest of ours,
// each peer and, where there is one, the physical limit, under names
// "<workload>/<size>" that results_table.py reads. Preparing requests and
// closing stores are not timed.
#pragma once

#include <string_view>
#include <vector>

#include "bench/subject.h"

namespace strivora::bench {

void registerLaunchWorkloads();
void registerReadWorkloads();
void registerWriteWorkloads();
void registerLongValueWorkloads();
void registerMergeWorkloads();
void registerBurstWorkloads();
void registerProcessWorkloads();

// How many single-key changes a burst queues at once.
inline constexpr std::size_t kBurstSizes[] = {1, 10, 100, 1000};

// How long a repetition of a contest runs, in timed seconds: workloads that
// wait for syncs (or, for launch, take long at the largest size) need more
// runs for a steady median than those that stay in memory.
inline constexpr double kSyncedSeconds = 1.0;
inline constexpr double kFileSeconds = 0.5;
inline constexpr double kMemorySeconds = 0.3;

inline constexpr SubjectKind kSubjects[] = {SubjectKind::kOurs, SubjectKind::kSqlite,
                                            SubjectKind::kLevelDb};

}  // namespace strivora::bench
