// The stores the benchmarks work on: one folder per subject and store size
// under one run folder, filled with the store's entries at first use and then
// kept open for every workload at that size, so a run fills each store once.
//
// Not thread-safe: the benchmarks run on one thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "bench/subject.h"

namespace strivora::bench {

// The run folder: a new folder inside $STRIVORA_BENCH_DIR (default /tmp),
// made at first use. removeRunFolder() closes every store and deletes it.
const std::filesystem::path& runFolder();
void setRunFolder(std::filesystem::path folder);
void removeRunFolder();

std::filesystem::path subjectFolder(SubjectKind kind, std::size_t size);
std::unique_ptr<Subject> makeSubject(SubjectKind kind, const std::filesystem::path& folder);

// The open subject of that kind whose store holds `size` entries.
Subject& filledStore(SubjectKind kind, std::size_t size);

// Our store folder (where its manifest and value files lie) at that size.
std::filesystem::path ourStoreFolder(std::size_t size);

// A folder for the physical-limit files at that size.
std::filesystem::path limitFolder(std::size_t size);

// Closes every open subject (their folders stay), so that another process can
// open them.
void closeAllStores();

}  // namespace strivora::bench
