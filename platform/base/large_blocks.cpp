#include "platform/base/large_blocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/base/huge_pages.h"

namespace strivora::platform {

namespace {

constexpr std::uintptr_t kHugePage = kLargeBlockAlignment;
constexpr std::uintptr_t kSmallPage = std::uintptr_t{4} << 10;

constexpr std::uintptr_t roundUp(std::uintptr_t value, std::uintptr_t unit) {
  return (value + unit - 1) & ~(unit - 1);
}

// The blocks in use: a slot is 0 (free), kReserved (being filled) or the
// block's address, with its mapped length beside it. The length is written
// before the address is published and read after the address is seen.
constexpr std::size_t kSlots = 256;
constexpr std::uintptr_t kReserved = 1;

struct Table {
  std::array<std::atomic<std::uintptr_t>, kSlots> blocks{};
  std::array<std::size_t, kSlots> lengths{};
};

// Constant-initialised: usable before any constructor runs, and after the
// last destructor.
constinit Table gTable;

std::size_t reserveSlot() {
  Table& blocks = gTable;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    std::uintptr_t free = 0;
    if (blocks.blocks[slot].load(std::memory_order_relaxed) == 0 &&
        blocks.blocks[slot].compare_exchange_strong(free, kReserved, std::memory_order_acquire)) {
      return slot;
    }
  }
  return kSlots;
}

// Blocks freed lately, kept mapped for the next blocks of about their size:
// a session that reads or writes large values one after another would
// otherwise fault in, and zero, fresh memory for each of them. Only a block
// of a length freed before is kept, so that one-off blocks (a buffer that
// grows, say) go back to the system at once; and a block that none of the
// kept ones fits releases them all before it is mapped, so that what is
// kept seldom adds to the memory a process holds at its peak.
constexpr std::size_t kKept = 8;
constexpr std::size_t kKeptBytes = std::size_t{64} << 20;
constexpr std::size_t kSeen = 8;

struct KeptBlock {
  std::uintptr_t block = 0;  // 0: no block
  std::size_t length = 0;
};

struct Kept {
  std::mutex mutex;
  std::array<KeptBlock, kKept> blocks{};
  std::size_t bytes = 0;
  // The lengths of the last blocks freed and not kept.
  std::array<std::size_t, kSeen> seen{};
  std::size_t nextSeen = 0;
};

constinit Kept gKept;

// The smallest kept block of `length` bytes or more, or none; when there is
// none, every kept block is unmapped.
KeptBlock takeKept(std::size_t length) {
  std::array<KeptBlock, kKept> released{};
  {
    std::lock_guard lock(gKept.mutex);
    KeptBlock* best = nullptr;
    for (KeptBlock& kept : gKept.blocks) {
      if (kept.block == 0 || kept.length < length) continue;
      if (best == nullptr || kept.length < best->length) best = &kept;
    }
    if (best != nullptr) {
      gKept.bytes -= best->length;
      return std::exchange(*best, KeptBlock{});
    }
    released = std::exchange(gKept.blocks, {});
    gKept.bytes = 0;
  }
  for (const KeptBlock& kept : released) {
    if (kept.block != 0) (void)::munmap(reinterpret_cast<void*>(kept.block), kept.length);
  }
  return KeptBlock{};
}

// Keeps a freed block when a block of its length was freed before and
// there is room among the kept ones.
bool keep(std::uintptr_t block, std::size_t length) {
  std::lock_guard lock(gKept.mutex);
  if (std::find(gKept.seen.begin(), gKept.seen.end(), length) == gKept.seen.end()) {
    gKept.seen[gKept.nextSeen++ % kSeen] = length;
    return false;
  }
  if (gKept.bytes + length > kKeptBytes) return false;
  for (KeptBlock& kept : gKept.blocks) {
    if (kept.block != 0) continue;
    kept = KeptBlock{block, length};
    gKept.bytes += length;
    return true;
  }
  return false;
}

// Maps `length` bytes starting on a 2 MB boundary: maps 2 MB more than
// asked and gives back what lies before the boundary and after the length.
void* mapAligned(std::size_t length) {
  const std::size_t mapped = length + kHugePage;
  void* const area =
      ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t aligned = roundUp(start, kHugePage);
  if (aligned != start) (void)::munmap(area, aligned - start);
  const std::uintptr_t end = start + mapped;
  if (end != aligned + length) {
    (void)::munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  }
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* allocateLargeBlock(std::size_t size) {
  if (size < kLargeBlockSize || size > (std::size_t{1} << 46)) return nullptr;
  // Whole huge pages, unless rounding up would hold much more than asked.
  const std::uintptr_t rounded = roundUp(size, kHugePage);
  const std::size_t waste = rounded - size;
  const bool wholePages = waste <= size / 8 || waste <= kHugePage / 2;
  const std::size_t length = wholePages ? rounded : roundUp(size, kSmallPage);
  const std::size_t huge = wholePages ? rounded : size & ~(kHugePage - 1);

  const std::size_t slot = reserveSlot();
  if (slot == kSlots) return nullptr;
  Table& blocks = gTable;
  if (const KeptBlock kept = takeKept(length); kept.block != 0) {
    blocks.lengths[slot] = kept.length;
    blocks.blocks[slot].store(kept.block, std::memory_order_release);
    return reinterpret_cast<void*>(kept.block);
  }
  void* const block = mapAligned(length);
  if (block == nullptr) {
    blocks.blocks[slot].store(0, std::memory_order_release);
    return nullptr;
  }
  adviseHugePages(block, huge);
  blocks.lengths[slot] = length;
  blocks.blocks[slot].store(reinterpret_cast<std::uintptr_t>(block), std::memory_order_release);
  return block;
}

bool freeLargeBlock(void* block) {
  // Only blocks on a 2 MB boundary can be ours: other pointers go without
  // a look at the table.
  if (!mayBeLargeBlock(block)) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  Table& blocks = gTable;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (blocks.blocks[slot].load(std::memory_order_acquire) != address) continue;
    const std::size_t length = blocks.lengths[slot];
    blocks.blocks[slot].store(0, std::memory_order_release);
    if (!keep(address, length)) (void)::munmap(block, length);
    return true;
  }
  return false;
}

}  // namespace strivora::platform
