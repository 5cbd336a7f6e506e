/*
 * Checks the cache's contents, order of eviction and running cost total through its public
 * methods, with small limits so that the sums can be followed by hand. One helper wraps a string
 * as a shared text, the other turns a null answer into a visible marker. The last test mixes the
 * calls on four threads and checks the total after each round.
 */
#include "platform/base/memory_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace strivora::platform {
namespace {

MemoryCache::Text text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

// Not a neutral look: it goes through get(), so a hit also makes the key the most recent.
std::string textOf(MemoryCache& cache, const std::string& key) {
  MemoryCache::Text found = cache.get(key);
  return found ? *found : "<miss>";
}

TEST(MemoryCacheTest, KeepsWhatFitsAndReplacesOnPut) {
  MemoryCache cache(10);
  cache.put("a", text("one"), 3);
  cache.put("b", text("two"), 4);
  EXPECT_EQ(textOf(cache, "a"), "one");
  EXPECT_EQ(cache.totalCost(), 7u);
  cache.put("a", text("uno"), 1);
  EXPECT_EQ(textOf(cache, "a"), "uno");
  EXPECT_EQ(cache.totalCost(), 5u) << "the replaced entry's cost is given back";
  EXPECT_EQ(textOf(cache, "missing"), "<miss>");
}

TEST(MemoryCacheTest, EvictsLeastRecentlyUsedFirst) {
  MemoryCache cache(10);
  cache.put("a", text("A"), 4);
  cache.put("b", text("B"), 4);
  EXPECT_EQ(textOf(cache, "a"), "A");  // now "b" is the oldest
  cache.put("c", text("C"), 4);
  EXPECT_EQ(textOf(cache, "b"), "<miss>");
  EXPECT_EQ(textOf(cache, "a"), "A");
  EXPECT_EQ(textOf(cache, "c"), "C");
  EXPECT_EQ(cache.totalCost(), 8u);
  // 8 + 10 = 18: dropping "a" gives 14, dropping "c" gives 10, and eviction stops there because a
  // total equal to the limit is allowed.
  cache.put("d", text("D"), 10);  // takes the whole limit
  EXPECT_EQ(textOf(cache, "a"), "<miss>");
  EXPECT_EQ(textOf(cache, "c"), "<miss>");
  EXPECT_EQ(textOf(cache, "d"), "D");
  EXPECT_EQ(cache.totalCost(), 10u);
}

TEST(MemoryCacheTest, GrowingAnEntryEvictsOthersNotItself) {
  MemoryCache cache(10);
  cache.put("a", text("A"), 3);
  cache.put("b", text("B"), 3);
  // 6 - 3 + 8 = 11 is over 10. The put first moves "a" to the recent end, so "b" is at the front
  // and goes; without that move "a" would evict itself.
  cache.put("a", text("AAAA"), 8);
  EXPECT_EQ(textOf(cache, "b"), "<miss>");
  EXPECT_EQ(textOf(cache, "a"), "AAAA");
  EXPECT_EQ(cache.totalCost(), 8u);
}

TEST(MemoryCacheTest, AnEntryOverTheLimitIsNotKeptAndDropsTheOldOne) {
  MemoryCache cache(10);
  cache.put("other", text("O"), 2);
  cache.put("big", text("small"), 2);
  cache.put("big", text("huge"), 11);
  EXPECT_EQ(textOf(cache, "big"), "<miss>") << "no stale text after a failed put";
  EXPECT_EQ(textOf(cache, "other"), "O") << "others are not evicted for it";
  EXPECT_EQ(cache.totalCost(), 2u);
}

TEST(MemoryCacheTest, RemoveAndRemoveAll) {
  MemoryCache cache(100);
  cache.put("a", text("A"), 1);
  cache.put("b", text("B"), 2);
  cache.remove("a");
  cache.remove("never there");
  EXPECT_EQ(textOf(cache, "a"), "<miss>");
  EXPECT_EQ(cache.totalCost(), 2u);
  cache.removeAll();
  EXPECT_EQ(textOf(cache, "b"), "<miss>");
  EXPECT_EQ(cache.totalCost(), 0u);
  cache.put("c", text("C"), 3);  // still usable after
  EXPECT_EQ(textOf(cache, "c"), "C");
}

TEST(MemoryCacheTest, AHitSharesTheTextWithoutCopying) {
  MemoryCache cache(100);
  MemoryCache::Text value = text("long value");
  cache.put("k", value, 10);
  EXPECT_EQ(cache.get("k").get(), value.get());
}

// Concurrent use never lets the total pass the limit nor breaks the books.
TEST(MemoryCacheTest, StaysWithinTheLimitUnderConcurrentUse) {
  MemoryCache cache(50);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 5000; ++i) {
        // 7 and 40 share no factor, so 40 rounds in a row take a thread through all 40 keys, and
        // the threads meet on the same entries.
        const std::string key = std::to_string((i * 7 + t) % 40);
        if (i % 3 == 0) {
          cache.put(key, text(key), static_cast<std::size_t>(i % 13));
        } else if (i % 3 == 1) {
          cache.get(key);
        } else if (i % 101 == 0) {
          // Reached when i is 101, 404, 707 and so on, once in 303 rounds.
          cache.removeAll();
        } else {
          cache.remove(key);
        }
        // totalCost() takes the lock that put() holds throughout, so the brief excess before
        // eviction is never seen.
        EXPECT_LE(cache.totalCost(), 50u);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  cache.removeAll();
  EXPECT_EQ(cache.totalCost(), 0u);
}

}  // namespace
}  // namespace strivora::platform
