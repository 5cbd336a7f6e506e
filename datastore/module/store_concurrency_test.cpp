// The store's threads together: clients on several threads queue operations
// on the store queue while the main thread posts low-memory warnings that
// empty the value cache. Meant to run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/store_test_fixture.h"

namespace strivora::datastore {
namespace {

using platform::Array;
using platform::Value;
using testing::StoreTest;

class StoreConcurrencyTest : public StoreTest {
 protected:
  // Queues `method` from the calling thread, as the bridge does, and waits
  // for its answer.
  std::string callOnQueue(const std::string& method, std::string arguments) {
    std::promise<std::string> answer;
    KeyValueStore& kv = store();  // made by the test before any thread starts
    kv.methodQueue().async([&kv, &answer, method, arguments = std::move(arguments)] {
      const platform::ParsedJson parsed = platform::parseJson(arguments);
      kv.invoke(method, parsed.value().asArray(), [&answer](Array given) {
        answer.set_value(platform::toJson(Value(std::move(given))));
      });
    });
    return answer.get_future().get();
  }
};

std::string longValue(int thread, int round) {
  return std::string(1500, static_cast<char>('a' + thread)) + std::to_string(round);
}

TEST_F(StoreConcurrencyTest, LowMemoryWarningsDuringLongValueTrafficFromManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  store();
  std::atomic<bool> done{false};
  std::thread warner([&] {
    while (!done.load()) {
      warnings_.post();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      const std::string key = platform::toJson(Value("key " + std::to_string(t)));
      for (int round = 0; round < kRounds; ++round) {
        const std::string value = platform::toJson(Value(longValue(t, round)));
        EXPECT_EQ(callOnQueue("write", "[[[" + key + "," + value + "]]]"), "[null]");
        EXPECT_EQ(callOnQueue("read", "[[" + key + "]]"), "[null,[[" + key + "," + value + "]]]");
        if (round % 8 == 0) {
          EXPECT_EQ(
              callOnQueue("merge", R"([[["shared","{\"t)" + std::to_string(t) + R"(\":1}"]]])"),
              "[null]");
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  done = true;
  warner.join();

  const platform::ParsedJson shared = platform::parseJson(callOnQueue("read", R"([["shared"]])"));
  ASSERT_TRUE(shared.ok());
  const platform::ParsedJson merged =
      platform::parseJson(shared.value().asArray()[1].asArray()[0].asArray()[1].asString());
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(merged.value().asObject().size(), std::size_t{kThreads}) << "every client's merge kept";
}

}  // namespace
}  // namespace strivora::datastore
