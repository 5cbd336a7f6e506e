/*
 * Narrows a buffer to the whole huge pages inside it before advising the system.
 */
#include "platform/base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace strivora::platform {

void adviseHugePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = kHugePageSize;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
  // A buffer from 1 MB to 1.5 MB gives first 2 MB and last 0, whose unsigned difference would
  // wrap.
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace strivora::platform
