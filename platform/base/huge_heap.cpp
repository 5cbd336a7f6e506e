#include "platform/base/huge_heap.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/base/huge_pages.h"
#include "platform/base/large_blocks.h"
#include "platform/base/sanitized_allocator.h"

namespace strivora::platform {

#ifdef STRIVORA_SANITIZED_ALLOCATOR

bool reserveHugePageHeap() { return false; }

#else

namespace {

// malloc's own default for the room it adds when the heap grows.
constexpr int kDefaultTopPad = 128 * 1024;
// What malloc keeps before each block it answers.
constexpr std::uintptr_t kChunkHeader = 2 * sizeof(std::size_t);
constexpr std::uintptr_t kHugePage = kHugePageSize;
// More than the room malloc leaves at the heap's top when it starts.
constexpr std::size_t kGrowth = kLargeBlockSize / 2;

}  // namespace

bool reserveHugePageHeap() {
  mallopt(M_ARENA_MAX, 1);
  // Free room at the heap's top is given back only beyond the reserve.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kHeapReserve));
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlockSize));

  // A block larger than the room the heap has at its top makes it grow, and
  // with this pad by the reserve. It starts where the free top started.
  const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  mallopt(M_TOP_PAD, static_cast<int>(kHeapReserve));
  void* growth = std::malloc(kGrowth);
  mallopt(M_TOP_PAD, kDefaultTopPad);
  const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  if (growth == nullptr) return false;
  const auto top = reinterpret_cast<std::uintptr_t>(growth) - kChunkHeader;
  // The heap could not grow in place (malloc then maps memory elsewhere).
  if (after < before + kHeapReserve || top >= before) {
    std::free(growth);
    return false;
  }
  adviseHugePages(reinterpret_cast<void*>(before), after - before);

  // The free top up to the first untouched 2 MB page lies on small pages
  // (malloc has written the growth block's header and the free top's after
  // it). The growth block, grown in place to end there, fills it and is
  // never freed, so that the blocks that follow start on huge pages. It is
  // address space only: malloc writes none of it but its headers.
  const std::uintptr_t touched = top + kGrowth + 4 * kChunkHeader;
  const std::uintptr_t boundary = (touched + kHugePage - 1) & ~(kHugePage - 1);
  if (void* filler = std::realloc(growth, boundary - top - kChunkHeader)) {
    if (reinterpret_cast<std::uintptr_t>(filler) != top + kChunkHeader) std::free(filler);
  }
  return true;
}

#endif

}  // namespace strivora::platform
