// The heap on huge pages, for a whole program that fills fresh memory as it
// starts: the manifest's entries and index, a request's keys and a Read's
// answer are blocks of tens to hundreds of kilobytes at a few thousand keys,
// below the size that gets memory of its own (large_blocks.h). From malloc,
// each is fresh memory on 4 KB pages, and on a virtual machine every one of
// those pages costs a fault or two as it is first written.
//
// reserveHugePageHeap() makes the heap take such blocks and advises it to be
// backed by huge pages:
// - every thread allocates from the one heap (a thread's own arena would be
//   fresh memory on small pages again);
// - blocks below kLargeBlockSize come from the heap, not from a mapping of
//   their own;
// - the heap grows at once by a reserve of address space (kHeapReserve),
//   which is advised to be huge pages and kept when blocks at its top are
//   freed, so that it is not given back only to be faulted in again.
// Only address space is reserved: memory is used as it is touched, a 2 MB
// page at a time.
//
// Call it once, before any other thread starts (the executable's commands
// do, when they are about to fill megabytes). Only for an executable: it
// changes how the whole process allocates. Where malloc is not the system's
// (under a sanitizer) it does nothing.
#pragma once

#include <cstddef>

namespace strivora::platform {

inline constexpr std::size_t kHeapReserve = std::size_t{64} << 20;

// Answers whether the heap now lies on advised memory (false when the
// system's heap could not grow, or under a sanitizer).
bool reserveHugePageHeap();

}  // namespace strivora::platform
