// Hostile lines over the bridge, with a real store behind it: each line gets
// one clear answer line, and the store's other keys keep their values.
//
// Unpaired surrogates ("\ud800" and the like) have no UTF-8 form; the JSON
// reader refuses them, so such a line is answered with an error line, as any
// line that is not JSON, and nothing reaches the store.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/bridge.h"
#include "tests/support/store_test_fixture.h"

namespace strivora::host {
namespace {

class StoreTarget final : public BridgeTarget {
 public:
  explicit StoreTarget(platform::NativeModule& store) : store_(store) {}
  platform::NativeModule* module(std::string_view name) override {
    return name == "KeyValueStore" ? &store_ : nullptr;
  }
  bool openURL(const std::string&, const platform::Object&) override { return false; }
  void reload() override {}
  void changeDevice(DeviceChange) override {}

 private:
  platform::NativeModule& store_;
};

class BridgeHostileInputTest : public datastore::testing::StoreTest {
 protected:
  // Feeds the lines and answers every answer line, in order.
  std::string serve(const std::vector<std::string>& lines) {
    StoreTarget target(store());
    std::ostringstream out;
    Bridge bridge(target, out);
    for (const std::string& line : lines) bridge.handleLine(line);
    bridge.drain();
    return out.str();
  }
  static std::string request(int id, std::string_view method, std::string_view arguments) {
    return R"({"id":)" + std::to_string(id) + R"(,"module":"KeyValueStore","method":")" +
           std::string(method) + R"(","args":)" + std::string(arguments) + "}";
  }
};

TEST_F(BridgeHostileInputTest, LinesTheReaderRefusesAreErrorLinesAndTheStoreKeepsItsData) {
  ASSERT_EQ(serve({request(1, "write", R"([[["kept","value"]]])")}),
            "{\"id\":1,\"answer\":[null]}\n");
  const std::string notJson = R"({"id":null,"error":"the line is not JSON: )";
  struct Case {
    const char* name;
    std::string line;
  };
  const Case cases[] = {
      {"unpaired high surrogate in a key", request(2, "write", R"([[["\ud800","x"]]])")},
      {"unpaired low surrogate in a value", request(2, "write", R"([[["kept","\udc00"]]])")},
      {"high surrogate before a plain escape",
       request(2, "write", R"([[["kept","\ud800\u0041"]]])")},
      {"surrogates in a read", request(2, "read", R"([["\udbff"]])")},
      {"surrogates in a merge", request(2, "merge", R"([[["kept","{\"\ud800\":1}"]]])")},
      {"raw bytes that are not UTF-8", request(2, "write", "[[[\"kept\",\"\xC0\xAF\"]]]")},
      {"a raw surrogate in UTF-8", request(2, "write", "[[[\"kept\",\"\xED\xA0\x80\"]]]")},
      {"arguments nested past the reader's depth",
       request(2, "write", std::string(10000, '[') + std::string(10000, ']'))},
      {"a line cut short", request(2, "write", R"([[["kept","changed"]]])").substr(0, 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = serve({c.line});
    EXPECT_EQ(answer.rfind(notJson, 0), 0u) << answer;
    EXPECT_EQ(std::count(answer.begin(), answer.end(), '\n'), 1) << answer;
  }
  EXPECT_EQ(serve({request(3, "listKeys", "[]"), request(4, "read", R"([["kept"]])")}),
            "{\"id\":3,\"answer\":[null,[\"kept\"]]}\n"
            "{\"id\":4,\"answer\":[null,[[\"kept\",\"value\"]]]}\n");
}

TEST_F(BridgeHostileInputTest, EscapesThatNameRealCharactersReachTheStore) {
  const std::string answers =
      serve({request(1, "write", R"([[["\ud83d\ude00","\u0000\u2028\ufeff"]]])"),
             request(2, "read", R"([["\ud83d\ude00"]])")});
  EXPECT_EQ(answers,
            "{\"id\":1,\"answer\":[null]}\n"
            "{\"id\":2,\"answer\":[null,[[\"\xF0\x9F\x98\x80\",\"\\u0000\xE2\x80\xA8\xEF\xBB\xBF\"]"
            "]]}\n");
}

}  // namespace
}  // namespace strivora::host
