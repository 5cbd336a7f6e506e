/*
 * Exercises the allocate and free pair against real mappings: sizes and alignment, reuse of freed
 * blocks, refusals, a full table and frees from another thread. The tests share one process-wide
 * table and one set of kept blocks, so a block left unfreed by one takes a slot from the rest, and
 * lengths freed earlier help decide what a later free keeps. Each test therefore frees the blocks
 * it took.
 */
#include "platform/base/large_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace strivora::platform {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

bool onHugePageBoundary(const void* block) {
  return (reinterpret_cast<std::uintptr_t>(block) & (kHugePage - 1)) == 0;
}

TEST(LargeBlocksTest, GivesBlocksOfTheSizeAskedOnAHugePageBoundary) {
  // The sizes take both rounding paths: 1 MB wastes 1 MB of its huge page and is mapped as 2 MB,
  // while 3 MB less 7 bytes would waste over 1 MB and is rounded to 4 KB pages instead, 3 MB in
  // all.
  for (const std::size_t size :
       {kLargeBlockSize, kLargeBlockSize + 1, 3 * kLargeBlockSize - 7, std::size_t{23} << 20}) {
    void* const block = allocateLargeBlock(size);
    ASSERT_NE(block, nullptr) << size;
    EXPECT_TRUE(onHugePageBoundary(block)) << size;
    // Every byte asked for is there to write, the last one too.
    std::memset(block, 0x5a, size);
    EXPECT_EQ(static_cast<unsigned char*>(block)[size - 1], 0x5a);
    EXPECT_TRUE(freeLargeBlock(block)) << size;
    EXPECT_FALSE(freeLargeBlock(block)) << "a block is freed once";
  }
}

TEST(LargeBlocksTest, AFreedBlockOfARepeatedLengthServesTheNext) {
  // The first block of a length goes back to the system; the next of the
  // same length is kept.
  void* const once = allocateLargeBlock(3 * kLargeBlockSize);
  ASSERT_NE(once, nullptr);
  EXPECT_TRUE(freeLargeBlock(once));
  void* const first = allocateLargeBlock(3 * kLargeBlockSize);
  ASSERT_NE(first, nullptr);
  std::memset(first, 1, 3 * kLargeBlockSize);
  EXPECT_TRUE(freeLargeBlock(first));
  // A little smaller fits in it: the memory touched before comes back.
  void* const again = allocateLargeBlock(3 * kLargeBlockSize - 4096);
  // 3 MB was mapped as 4 MB; this request needs only 3 MB less 4 KB, so the kept block serves it,
  // with its full length recorded again.
  EXPECT_EQ(again, first);
  std::memset(again, 2, 3 * kLargeBlockSize - 4096);
  EXPECT_TRUE(freeLargeBlock(again));
  EXPECT_FALSE(freeLargeBlock(again)) << "a kept block is not in use";
}

TEST(LargeBlocksTest, LeavesSmallSizesAndOtherPointersToTheCaller) {
  EXPECT_EQ(allocateLargeBlock(0), nullptr);
  EXPECT_EQ(allocateLargeBlock(kLargeBlockSize - 1), nullptr);
  EXPECT_FALSE(freeLargeBlock(nullptr));
  void* const ordinary = std::malloc(kLargeBlockSize);
  EXPECT_FALSE(freeLargeBlock(ordinary));
  std::free(ordinary);
  // A pointer on a huge page boundary that no block starts at.
  void* const block = allocateLargeBlock(2 * kLargeBlockSize);
  ASSERT_NE(block, nullptr);
  // The block is 2 MB long, so this address is just past its end: it passes the alignment test,
  // and only the search of the table turns it down.
  EXPECT_FALSE(freeLargeBlock(static_cast<char*>(block) + kHugePage));
  EXPECT_TRUE(freeLargeBlock(block));
}

TEST(LargeBlocksTest, AnswersNullWhenEveryPlaceInTheTableIsTaken) {
  std::vector<void*> blocks;
  // The table has 256 slots, so the loop ends there, or earlier if mapping fails.
  for (;;) {
    void* const block = allocateLargeBlock(kLargeBlockSize);  // mapped, never touched
    if (block == nullptr) break;
    blocks.push_back(block);
    ASSERT_LT(blocks.size(), 100000u) << "the table has no end";
  }
  EXPECT_GT(blocks.size(), 0u);
  void* const last = blocks.back();
  blocks.pop_back();
  EXPECT_TRUE(freeLargeBlock(last));
  void* const again = allocateLargeBlock(kLargeBlockSize);  // its place is free again
  EXPECT_NE(again, nullptr);
  blocks.push_back(again);
  for (void* block : blocks) EXPECT_TRUE(freeLargeBlock(block));
}

TEST(LargeBlocksTest, BlocksMadeOnOneThreadAreFreedOnAnother) {
  // Four threads of 50 blocks need 200 of the 256 slots at once, as nothing is freed until the
  // makers are joined.
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<std::vector<void*>> made(kThreads);
  std::vector<std::thread> makers;
  for (int t = 0; t < kThreads; ++t) {
    makers.emplace_back([&made, t] {
      for (int round = 0; round < kRounds; ++round) {
        void* const block = allocateLargeBlock(kLargeBlockSize + static_cast<std::size_t>(round));
        if (block == nullptr) continue;
        // The mark shows overlap: had two makers been given the same memory, the later write would
        // spoil the earlier one's check.
        static_cast<char*>(block)[0] = static_cast<char>(t);
        made[static_cast<std::size_t>(t)].push_back(block);
      }
    });
  }
  for (std::thread& maker : makers) maker.join();
  std::vector<std::thread> freers;
  for (int t = 0; t < kThreads; ++t) {
    freers.emplace_back([&made, t] {
      for (void* block : made[static_cast<std::size_t>((t + 1) % kThreads)]) {
        EXPECT_EQ(static_cast<char*>(block)[0], static_cast<char>((t + 1) % kThreads));
        EXPECT_TRUE(freeLargeBlock(block));
      }
    });
  }
  for (std::thread& freer : freers) freer.join();
}

}  // namespace
}  // namespace strivora::platform
