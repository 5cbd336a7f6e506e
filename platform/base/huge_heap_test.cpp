#include "platform/base/huge_heap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/sanitized_allocator.h"

namespace strivora::platform {
namespace {

// The flags of the mapping that holds `address`, from /proc/self/smaps.
std::string flagsOfMappingAt(const void* address) {
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> start >> dash >> end && dash == '-' &&
        line.find(':') > line.find(' ')) {
      inside = start <= wanted && wanted < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return "";
}

// Each case runs in a child process of its own, since the call changes how
// the whole process allocates.
void inChild(void (*check)()) {
  EXPECT_EXIT(
      {
        check();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HugeHeapTest, MidSizedBlocksComeFromTheHeapOnHugePageMemory) {
#ifdef STRIVORA_SANITIZED_ALLOCATOR
  GTEST_SKIP() << "malloc is the sanitizer's";
#endif
  inChild([] {
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    ASSERT_TRUE(reserveHugePageHeap());
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    EXPECT_GE(after - before, kHeapReserve);
    // Blocks of hundreds of kilobytes up to just below the large ones, and
    // one made again after it was freed, lie in the heap's advised part.
    // (Small ones may reuse what was freed before the call.)
    for (std::size_t size :
         {std::size_t{200} << 10, std::size_t{1000} << 10, std::size_t{200} << 10}) {
      void* block = std::malloc(size);
      ASSERT_NE(block, nullptr);
      const auto address = reinterpret_cast<std::uintptr_t>(block);
      EXPECT_GE(address, before) << size;
      EXPECT_LT(address + size, after) << size;
      EXPECT_NE(flagsOfMappingAt(block).find(" hg"), std::string::npos) << size;
      static_cast<char*>(block)[size - 1] = 1;
      std::free(block);
    }
  });
}

TEST(HugeHeapTest, TheReserveStaysWhenItsBlocksAreFreed) {
#ifdef STRIVORA_SANITIZED_ALLOCATOR
  GTEST_SKIP() << "malloc is the sanitizer's";
#endif
  inChild([] {
    ASSERT_TRUE(reserveHugePageHeap());
    const auto reserved = reinterpret_cast<std::uintptr_t>(sbrk(0));
    void* blocks[40];
    for (void*& block : blocks) block = std::malloc(900 << 10);
    for (void* block : blocks) std::free(block);
    EXPECT_GE(reinterpret_cast<std::uintptr_t>(sbrk(0)), reserved);
    void* again = std::malloc(900 << 10);
    EXPECT_NE(flagsOfMappingAt(again).find(" hg"), std::string::npos);
    std::free(again);
  });
}

}  // namespace
}  // namespace strivora::platform
