/*
 * Drives the warning list through add, remove and post, noting calls in local variables. Delivery
 * works from a copy of the list taken when post() starts, and each token is looked up again just
 * before its call; the last test depends on both.
 */
#include "platform/base/low_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace strivora::platform {
namespace {

TEST(LowMemoryWarningsTest, DeliversToEveryObserverUntilRemoved) {
  LowMemoryWarnings warnings;
  std::vector<std::string> calls;
  const auto a = warnings.addObserver([&] { calls.push_back("a"); });
  const auto b = warnings.addObserver([&] { calls.push_back("b"); });
  EXPECT_NE(a, b);
  warnings.post();
  warnings.removeObserver(a);
  warnings.removeObserver(12345);  // unknown tokens are ignored
  warnings.post();
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "b"}));
}

TEST(LowMemoryWarningsTest, RunsObserversOnThePostingThread) {
  LowMemoryWarnings warnings;
  std::thread::id ranOn;
  warnings.addObserver([&] { ranOn = std::this_thread::get_id(); });
  std::thread poster([&] { warnings.post(); });
  // Read before join(): afterwards the thread object no longer holds its id.
  const std::thread::id posterId = poster.get_id();
  poster.join();
  EXPECT_EQ(ranOn, posterId);
}

// Observers may change the observers while a warning is delivered: that must
// not deadlock, and one removed by an earlier observer is not called.
TEST(LowMemoryWarningsTest, ObserversMayAddAndRemoveObservers) {
  LowMemoryWarnings warnings;
  std::vector<std::string> calls;
  LowMemoryWarnings::Token second = 0;
  const LowMemoryWarnings::Token first = warnings.addObserver([&] {
    calls.push_back("first");
    // This drops the list's own copy of the running function; the delivery runs another copy, so
    // the captures stay usable.
    warnings.removeObserver(first);
    warnings.removeObserver(second);
    // Added after the delivery copied the list, so it waits for the next post().
    warnings.addObserver([&] { calls.push_back("added"); });
  });
  second = warnings.addObserver([&] { calls.push_back("second"); });
  warnings.post();
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  warnings.post();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

}  // namespace
}  // namespace strivora::platform
