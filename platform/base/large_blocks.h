// Memory of its own for each large block (1 MB or more), starting on a 2 MB
// boundary, with its whole 2 MB pages advised to be huge pages.
//
// Where the system backs memory with 4 KB pages, filling a fresh buffer costs
// a page fault per 4 KB, and on a virtual machine a fault costs microseconds:
// reading a 20 MB file into fresh memory takes longer than reading it.
// A buffer that lies on huge pages costs a fault per 2 MB instead. A block
// from malloc seldom starts on a 2 MB boundary, so advice alone leaves up to
// 2 MB of it on small pages.
//
// The last part of a block that does not fill a 2 MB page is left on small
// pages unless the whole page wastes little (1 MB or an eighth of the
// block at most), so that a block never holds much more memory than it was
// asked for: a block of 1 to 2 MB takes one huge page, one of 2.3 MB a huge
// page and small ones.
//
// A few freed blocks (64 MB in all at most) of lengths freed before stay
// mapped for the next blocks of their size or less, as malloc keeps freed
// memory for reuse: a session that handles one large value after another
// then touches memory it has touched before. A block that none of them
// fits releases them all first.
//
// Thread-safe: blocks in use are kept in a fixed table of atomics, so that
// any thread may free a block another made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/huge_pages.h"

namespace strivora::platform {

// The least size that takes a block of its own.
inline constexpr std::size_t kLargeBlockSize = std::size_t{1} << 20;
// Every block starts on a multiple of this.
inline constexpr std::size_t kLargeBlockAlignment = kHugePageSize;

// Whether `memory` may be a large block: callers that free much other memory
// ask this (inline, a test of its low bits) before freeLargeBlock().
inline bool mayBeLargeBlock(const void* memory) {
  const auto address = reinterpret_cast<std::uintptr_t>(memory);
  return address != 0 && (address & (kLargeBlockAlignment - 1)) == 0;
}

// A block of at least `size` bytes (kLargeBlockSize or more), or null when
// the size is smaller, the system has no memory to map, or too many blocks
// are in use: the caller then allocates as usual.
void* allocateLargeBlock(std::size_t size);

// Frees `block` when it came from allocateLargeBlock() and answers true;
// answers false, and does nothing, for any other pointer (null included).
bool freeLargeBlock(void* block);

}  // namespace strivora::platform
