// Manifests of shapes the store never writes itself, as an earlier build, a
// take-over or a hand edit can leave them: repeated member names (a few, or
// so many that the superseded text outweighs the rest), white space, a
// byte-order mark, escapes of the store's own characters. Each is loaded,
// read, written and read again, in a new process too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/store_test_fixture.h"

namespace strivora::datastore {
namespace {

using platform::Array;
using platform::list;
using platform::Object;
using platform::Value;
using testing::StoreTest;
namespace fs = std::filesystem;

std::string repeated(const std::string& member, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += (i == 0 ? "" : ",") + member;
  return text;
}

struct Case {
  const char* name;
  std::string manifest;
  // The entries the text means (the store keeps its keys in no particular
  // order).
  std::vector<std::pair<std::string, std::string>> entries;
};

std::vector<Case> cases() {
  const std::string long1000(1000, 'x');
  std::string changing = "{";
  for (int i = 0; i < 300; ++i) changing += "\"a\":\"" + std::to_string(i) + long1000 + "\",";
  changing += R"("b":"2"})";
  return {
      {"a few repeats",
       R"({"a":"1","b":"2","a":"3","c":"4","b":"5"})",
       {{"a", "3"}, {"b", "5"}, {"c", "4"}}},
      {"so many repeats that the superseded text outweighs the rest",
       "{" + repeated(R"("a":"1")", 100000) + R"(,"b":"2"})",
       {{"a", "1"}, {"b", "2"}}},
      {"many repeats of a long member",
       "{" + repeated("\"a\":\"" + long1000 + "\"", 300) + R"(,"b":"2"})",
       {{"a", long1000}, {"b", "2"}}},
      {"a value that changes with each repeat", changing, {{"a", "299" + long1000}, {"b", "2"}}},
      {"a repeat that is not text drops the key", R"({"a":"1","b":"2","a":5})", {{"b", "2"}}},
      {"a key first given a value that is not text",
       R"({"a":[1],"b":"2","a":"1"})",
       {{"a", "1"}, {"b", "2"}}},
      {"one key written two ways",
       R"({"a/b":"1","x":"y","a\/b":"2","\u0061\/b":"3"})",
       {{"a/b", "3"}, {"x", "y"}}},
      {"white space everywhere",
       "\r\n\t { \"a\" :\t\"1\" ,\n \"b\" : \"2\"\n } \n",
       {{"a", "1"}, {"b", "2"}}},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF{\"a\":\"1\"}", {{"a", "1"}}},
      {"escapes of the store's own characters",
       R"({"a\/b":"x\/y","\u0063":"\u00e9\u0041\u001F\/","q\"\\":"\\\"\b\f\n\r\t","e":"\ud83d\ude00"})",
       {{"a/b", "x/y"},
        {"c",
         "\xC3\xA9"
         "A\x1F/"},
        {"q\"\\", "\\\"\b\f\n\r\t"},
        {"e", "\xF0\x9F\x98\x80"}}},
      {"escapes the store never writes, repeated",
       R"({"\u002f":"\u002F","/":"\/\/"})",
       {{"/", "//"}}},
  };
}

class ForeignManifestTest : public StoreTest {
 protected:
  // The Read answer for every key of `entries`, and a key not stored.
  static std::string readAnswer(const std::vector<std::pair<std::string, std::string>>& entries) {
    Array pairs;
    for (const auto& [key, value] : entries) pairs.emplace_back(list(key, value));
    pairs.emplace_back(list("missing", nullptr));
    return platform::toJson(Value(list(nullptr, std::move(pairs))));
  }
  static std::string readRequest(const std::vector<std::pair<std::string, std::string>>& entries) {
    Array keys;
    for (const auto& entry : entries) keys.emplace_back(entry.first);
    keys.emplace_back("missing");
    return platform::toJson(Value(list(std::move(keys))));
  }
  // The keys a listing answers, sorted.
  std::vector<std::string> listedKeys() {
    const platform::Value answer = platform::parseJson(call("listKeys")).value();
    std::vector<std::string> keys;
    for (const Value& key : answer.asArray().at(1).asArray()) keys.push_back(key.asString());
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  static std::vector<std::string> keysOf(
      const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::string> keys;
    for (const auto& entry : entries) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
  }
};

TEST_F(ForeignManifestTest, IsReadAsTheTextMeansAndLeftAValidManifest) {
  for (Case& c : cases()) {
    SCOPED_TRACE(c.name);
    restartProcess();
    fs::remove_all(storeFolder());
    writeFile(manifestFile(), c.manifest);

    EXPECT_EQ(listedKeys(), keysOf(c.entries));
    EXPECT_EQ(call("read", readRequest(c.entries)), readAnswer(c.entries));

    // A write rewrites the manifest: in the writer's form, each key once.
    EXPECT_EQ(call("write", R"([[["new","n"]]])"), "[null]");
    c.entries.emplace_back("new", "n");
    Object expected;
    for (const auto& [key, value] : c.entries) expected.set(key, value);
    const std::string written = readFile(manifestFile());
    const platform::ParsedJson reread = platform::parseJson(written, {.refuseRepeatedNames = true});
    ASSERT_TRUE(reread.ok()) << "the manifest left behind repeats no name";
    EXPECT_EQ(reread.value(), Value(expected));
    EXPECT_EQ(written, platform::toJson(reread.value())) << "in the writer's form";

    EXPECT_EQ(call("read", readRequest(c.entries)), readAnswer(c.entries));
    restartProcess();
    EXPECT_EQ(listedKeys(), keysOf(c.entries)) << "in a new process";
    EXPECT_EQ(call("read", readRequest(c.entries)), readAnswer(c.entries)) << "in a new process";
  }
}

}  // namespace
}  // namespace strivora::datastore
