// Hostile inputs: requests a bundle should never send, texts at the edges of
// Unicode and of size, and store files that something else has broken. Each
// gets a clear answer or error object, and the other keys of the store (the
// bystanders) keep their values, in memory and on disk.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "datastore/engine/value_file_name.h"
#include "tests/support/store_test_fixture.h"

namespace strivora::datastore {
namespace {

using platform::Value;
using testing::StoreTest;
namespace fs = std::filesystem;

std::string repeat(std::string_view unit, std::size_t times) {
  std::string text;
  text.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) text.append(unit);
  return text;
}

std::string json(const Value& value) { return platform::toJson(value); }
// Escaping goes through the platform's JSON writer, so a key with a zero character, a quote or a
// line break can be put into a request or an expected answer and still be valid JSON.
std::string jsonText(std::string_view text) { return json(Value(text)); }

// Arguments of a write or merge with one entry, and of a read of one key.
std::string oneEntry(std::string_view key, std::string_view value) {
  // The outermost array is the argument list, the next the batch of entries, the innermost one
  // pair: key k and value v give [[["k","v"]]].
  return "[[[" + jsonText(key) + "," + jsonText(value) + "]]]";
}
// An argument list that holds one list of keys, [["k"]], the shape that both read and remove take.
std::string oneKey(std::string_view key) { return "[[" + jsonText(key) + "]]"; }
// The first slot of a read's answer is for errors, null when there are none; the second holds the
// pairs: [null,[["k","v"]]].
std::string readAnswer(std::string_view key, std::string_view value) {
  return "[null,[[" + jsonText(key) + "," + jsonText(value) + "]]]";
}

// Nested JSON objects {"a":{"a":...{}...}} `depth` levels deep.
std::string nestedObject(std::size_t depth) {
  // Depth 3 gives {"a":{"a":{}}}: two openings, the empty object as the innermost level, two
  // closings. The depth must be at least 1, because depth - 1 is unsigned and would wrap around at
  // 0.
  return repeat(R"({"a":)", depth - 1) + "{}" + repeat("}", depth - 1);
}

// 11 characters times 200 make 2,200, enough for the store to keep the value in a file of its own
// and not inline in the manifest.
const std::string kLongValue = repeat("long value ", 200);

// The tests write the bystanders, send the hostile request or break a file, and then check that
// the bystanders still read back. Between the steps, restartProcess decides whether an answer can
// come from memory or has to come from disk.
class HostileInputTest : public StoreTest {
 protected:
  // Three keys that no hostile request names: inline, in a value file, and a
  // JSON object that merges go to.
  void writeBystanders() {
    // A failed ASSERT returns from this helper only, so the calling test runs on and its later
    // checks fail as well.
    ASSERT_EQ(call("write", R"([[["by short","s"],["by long",)" + jsonText(kLongValue) +
                                R"(],["by object","{\"a\":1}"]]])"),
              "[null]");
  }
  void expectBystanders() {
    // The whole answer is compared, so an error in the first slot fails the check even when the
    // three values are right.
    EXPECT_EQ(call("read", R"([["by short","by long","by object"]])"),
              R"([null,[["by short","s"],["by long",)" + jsonText(kLongValue) +
                  R"(],["by object","{\"a\":1}"]]])");
  }
  // The bystanders as the store and as a new process read them.
  void expectBystandersKept() {
    // The first read may be served from memory. The restart drops that state, so the second read
    // shows what the files hold. The caller is left with the restarted process.
    expectBystanders();
    restartProcess();
    expectBystanders();
  }
  // The name comes from the engine's own function, so the tests find the file wherever the store
  // puts the key.
  fs::path valueFile(std::string_view key) { return storeFolder() / valueFileName(key); }
};

TEST_F(HostileInputTest, MalformedRequestsGetErrorObjectsAndChangeNothingElse) {
  struct Case {
    const char* method;
    const char* arguments;
    // The complete answer, compared as text, so the order of the errors and of their members
    // counts too.
    const char* answer;
  };
  // Each bad item gets its own error, in request order. The form of an entry is checked before its
  // key: in the merge row [5] is a malformed entry, while [5,"{}"] is a pair with a bad key, and
  // only key errors carry a "key" member. A read refuses nothing: it echoes the odd key and pairs
  // it with null.
  const Case cases[] = {
      {"write", R"([[[5,"x"],[null,"y"],[["l"],"z"],[{"o":1},"w"],[true,"t"]]])",
       R"([[{"message":"Invalid key - must be a string.  Key: 5","key":5},)"
       R"({"message":"Invalid key - must be a string.  Key: null","key":null},)"
       R"({"message":"Invalid key - must be a string.  Key: [\"l\"]","key":["l"]},)"
       R"({"message":"Invalid key - must be a string.  Key: {\"o\":1}","key":{"o":1}},)"
       R"({"message":"Invalid key - must be a string.  Key: true","key":true}]])"},
      {"write", R"([[[],["k"],["k","v","x"],"k",5,null,{"k":"v"}]])",
       R"([[{"message":"Entries must be arrays of the form [key: string, value: string], got: []"},)"
       R"({"message":"Entries must be arrays of the form [key: string, value: string], got: [\"k\"]"},)"
       R"({"message":"Entries must be arrays of the form [key: string, value: string], got: [\"k\",\"v\",\"x\"]"},)"
       R"({"message":"Entries must be arrays of the form [key: string, value: string], got: k"},)"
       R"({"message":"Entries must be arrays of the form [key: string, value: string], got: 5"},)"
       R"({"message":"Entries must be arrays of the form [key: string, value: string], got: null"},)"
       R"({"message":"Entries must be arrays of the form [key: string, value: string], got: {\"k\":\"v\"}"}]])"},
      {"write", R"([[["by short",5],["by long",null],["by object",["v"]],["k",{"v":1}]]])",
       R"([[{"message":"Entries must be arrays of the form [key: string, value: string], got: [\"by short\",5]"},)"
       R"({"message":"Entries must be arrays of the form [key: string, value: string], got: [\"by long\",null]"},)"
       R"({"message":"Entries must be arrays of the form [key: string, value: string], got: [\"by object\",[\"v\"]]"},)"
       R"({"message":"Entries must be arrays of the form [key: string, value: string], got: [\"k\",{\"v\":1}]"}]])"},
      {"merge", R"([[[],[5],[5,"{}"],["by object",5],["by object"],["",  "{}"]]])",
       R"([[{"message":"Entries must be arrays of the form [key: string, value: string], got: []"},)"
       R"({"message":"Entries must be arrays of the form [key: string, value: string], got: [5]"},)"
       R"({"message":"Invalid key - must be a string.  Key: 5","key":5},)"
       R"({"message":"Entries must be arrays of the form [key: string, value: string], got: [\"by object\",5]"},)"
       R"({"message":"Entries must be arrays of the form [key: string, value: string], got: [\"by object\"]"},)"
       R"({"message":"Invalid key - must be at least one character.  Key: ","key":""}]])"},
      {"remove", R"([[5,null,[],{},""]])",
       R"([[{"message":"Invalid key - must be a string.  Key: 5","key":5},)"
       R"({"message":"Invalid key - must be a string.  Key: null","key":null},)"
       R"({"message":"Invalid key - must be a string.  Key: []","key":[]},)"
       R"({"message":"Invalid key - must be a string.  Key: {}","key":{}},)"
       R"({"message":"Invalid key - must be at least one character.  Key: ","key":""}]])"},
      {"read", R"([[5,null,[],{},""]])",
       R"([null,[[5,null],[null,null],[[],null],[{},null],["",null]]])"},
  };
  // Written once before the loop, so the cases run against the same store and damage from an
  // earlier one would still show at the end.
  writeBystanders();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(call(c.method, c.arguments), c.answer);
  }
  EXPECT_EQ(call("listKeys"), "[null,[\"by short\",\"by long\",\"by object\"]]")
      << "no request above stored anything";
  expectBystandersKept();
}

TEST_F(HostileInputTest, MergeIntoValuesThatAreNotObjectsOrNotJsonAnswersAndKeepsThem) {
  writeBystanders();
  ASSERT_EQ(call("write", R"([[["list","[1]"],["text","plain"]]])"), "[null]");
  // The first and fifth requests have a stored value that cannot take a merge, a list and a plain
  // text. The others send a list, a text, null or broken JSON to a stored object that could.
  for (const char* entries :
       {R"([[["list","{\"b\":2}"]]])", R"([[["by object","[1]"]]])", R"([[["by object","\"t\""]]])",
        R"([[["by object","null"]]])", R"([[["text","{}"]]])", R"([[["by object","{bad"]]])"}) {
    SCOPED_TRACE(entries);
    const platform::ParsedJson answer = platform::parseJson(call("merge", entries));
    // A successful merge answers [null]. Checking that the first slot is an array keeps the
    // indexing on the next line valid.
    ASSERT_TRUE(answer.ok() && answer.value().asArray()[0].isArray());
    const Value& error = answer.value().asArray()[0].asArray()[0];
    EXPECT_TRUE(error.asObject().find("message")->isString()) << json(error);
  }
  EXPECT_EQ(call("read", R"([["list","text"]])"), R"([null,[["list","[1]"],["text","plain"]]])");
  expectBystandersKept();
}

TEST_F(HostileInputTest, UnusualTextsComeBackExactlyAsWritten) {
  struct Case {
    const char* name;
    std::string key;
    std::string value;
  };
  using namespace std::string_literals;
  // The s suffix keeps the length of a literal with a zero character: "a\0b"s has three
  // characters, where a plain literal would end after the a. The rows with 512 and 513 emoji sit
  // on either side of the inline limit: 1,024 and 1,026 UTF-16 units, or 2,048 and 2,052 bytes of
  // UTF-8.
  const Case cases[] = {
      {"zero characters, inline", "a\0b"s, "v\0w"s},
      {"zero characters, in a value file", "a\0c"s, "\0"s + kLongValue},
      {"outside the BMP, inline", "\U0001F600", repeat("\U0001F600", 512)},
      {"outside the BMP, in a value file", "\U0001F601", repeat("\U0001F600", 513)},
      {"leading U+FEFF, inline", "\uFEFFkey", "\uFEFF" + repeat("x", 100)},
      {"leading U+FEFF, in a value file", "bom long", "\uFEFF" + kLongValue},
      {"escapes the writer makes", "\"\\/\b\f\n\r\t\x01\x1f", "\"\\/\b\f\n\r\t\x01\x1f\x7f"},
      {"line and paragraph separators", "\u2028\u2029", "\u2028" + kLongValue + "\u2029"},
      {"empty value, inline", "empty", ""},
      {"10 MB value", "ten megabytes", repeat("0123456789", 1024 * 1024)},
  };
  writeBystanders();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(call("write", oneEntry(c.key, c.value)), "[null]");
    EXPECT_EQ(call("read", oneKey(c.key)), readAnswer(c.key, c.value));
    restartProcess();  // read back from the files, not the value cache
    EXPECT_EQ(call("read", oneKey(c.key)), readAnswer(c.key, c.value));
  }
  EXPECT_EQ(call("read", oneKey("a")), R"([null,[["a",null]]])")
      << "a key with a zero character is not the key up to it";
  expectBystandersKept();
}

TEST_F(HostileInputTest, HundredThousandKeysInOneBatch) {
  constexpr int kKeys = 100000;
  writeBystanders();
  std::string entries = "[[";
  std::string keys = "[[";
  for (int i = 0; i < kKeys; ++i) {
    const std::string key = jsonText("key " + std::to_string(i));
    // The separator goes in front of each entry but the first, so two keys would give [[["key
    // 0","0"],["key 1","1"]]].
    entries += (i ? ",[" : "[") + key + "," + jsonText(std::to_string(i)) + "]";
    keys += (i ? "," : "") + key;
  }
  entries += "]]";
  keys += "]]";
  EXPECT_EQ(call("write", entries), "[null]");
  newStore();
  const platform::ParsedJson read = platform::parseJson(call("read", keys));
  ASSERT_TRUE(read.ok());
  // Slot 1 holds the pairs. The reference points into the parsed answer, so that must outlive it.
  const platform::Array& pairs = read.value().asArray()[1].asArray();
  ASSERT_EQ(pairs.size(), std::size_t{kKeys});
  // The size check above covers the full count; this loop samples 11 pairs, from index 0 to
  // 99,730, to check order and content.
  for (int i = 0; i < kKeys; i += 9973) {
    EXPECT_EQ(json(pairs[i]),
              "[" + jsonText("key " + std::to_string(i)) + "," + jsonText(std::to_string(i)) + "]");
  }
  EXPECT_EQ(call("remove", keys), "[null]");
  // The sampled reads could miss a leftover key, but the full list cannot: just the bystanders may
  // remain after the removal.
  EXPECT_EQ(call("listKeys"), "[null,[\"by short\",\"by long\",\"by object\"]]");
  expectBystandersKept();
}

TEST_F(HostileInputTest, DeeplyNestedValuesInMergeAnswerWithoutOverflowingTheStack) {
  writeBystanders();
  const std::string deep = nestedObject(10000);
  // The nesting travels inside a JSON string, so the request itself is three arrays deep, and
  // write accepts a text that merge then refuses to parse.
  ASSERT_EQ(call("write", oneEntry("deep", deep)), "[null]");
  // The deep text is once the stored value and once the incoming one, so both sides of a merge are
  // tried.
  for (const std::string& entries : {oneEntry("deep", "{}"), oneEntry("by object", deep)}) {
    const std::string answer = call("merge", entries);
    // Searching backwards from position 0 can match at position 0 alone, so this tests for a
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(answer.rfind(R"([[{"code":"ENSCOCOAERRORDOMAIN3840")", 0), 0u) << answer;
  }
  EXPECT_EQ(call("read", oneKey("deep")), readAnswer("deep", deep));

  // As deep as the JSON reader goes, a merge works at every level.
  const std::string allowed = nestedObject(1000);
  ASSERT_EQ(call("write", oneEntry("allowed", allowed)), "[null]");
  // Merging an object into an equal one changes nothing, so the read below must return the same
  // text after the merge has gone through 1,000 levels.
  EXPECT_EQ(call("merge", oneEntry("allowed", allowed)), "[null]");
  EXPECT_EQ(call("read", oneKey("allowed")), readAnswer("allowed", allowed));
  expectBystandersKept();
}

TEST_F(HostileInputTest, ManifestsThatAreNotAManifestStartEmptyAndLeaveTheValueFiles) {
  struct Case {
    const char* name;
    std::string manifest;
    const char* read;  // what a read of "a", "s" and "by short" answers
  };
  constexpr const char* kEmpty = R"([null,[["a",null],["s",null],["by short",null]]])";
  // The truncated row holds a complete "by short" member, yet nothing is salvaged from it. In the
  // duplicate row "s" is first "x" and then 5: the later member wins although it is not text, so
  // "s" reads as null.
  const Case cases[] = {
      {"empty", "", kEmpty},
      {"truncated", R"({"by short":"s","by lo)", kEmpty},
      {"a number", "5", kEmpty},
      {"a text", R"("by short")", kEmpty},
      {"a list", R"(["by short","s"])", kEmpty},
      {"true", "true", kEmpty},
      {"null", "null", kEmpty},
      {"nested too deep", nestedObject(10000), kEmpty},
      {"duplicate members: the last wins", R"({"a":"1","a":"2","s":"x","s":5})",
       R"([null,[["a","2"],["s",null],["by short",null]]])"},
      {"members that are not text or null", R"({"n":1,"l":[],"o":{},"t":true,"s":"x"})",
       R"([null,[["a",null],["s","x"],["by short",null]]])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The restart comes before the folder is deleted, because a running store would go on using
    // the manifest it has in memory.
    restartProcess();
    fs::remove_all(storeFolder());
    writeBystanders();
    const std::string longValueFile = readFile(valueFile("by long"));
    writeFile(manifestFile(), c.manifest);
    // Makes the next read load the replaced manifest from disk.
    restartProcess();
    EXPECT_EQ(call("read", R"([["a","s","by short"]])"), c.read);
    EXPECT_EQ(readFile(manifestFile()), c.manifest) << "left as it is until the first change";
    EXPECT_EQ(readFile(valueFile("by long")), longValueFile) << "value files stay";
  }
}

TEST_F(HostileInputTest, UnreadableManifestsFailTheSetupStepAndAreNeverTouched) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> breakManifest;
    const char* error;  // the start of the setup error's message
  };
  // In UTF-8, E9 opens a three-byte character that the quote after it cannot continue, and E2 82
  // are the first two bytes of three. The UTF-16 text contains zero bytes, so its length of 6 is
  // given explicitly.
  const Case cases[] = {
      {"a folder", [](const fs::path& m) { fs::create_directories(m / "inner"); },
       "Failed to read storage file."},
      {"ISO Latin 1", [](const fs::path& m) { writeFile(m, "{\"by short\":\"\xE9\"}"); },
       "Incorrect encoding of storage file: 5"},
      {"truncated in a character",
       [](const fs::path& m) { writeFile(m, "{\"by short\":\"\xE2\x82"); },
       "Incorrect encoding of storage file: 5"},
      {"UTF-16", [](const fs::path& m) { writeFile(m, std::string("\xFF\xFE{\0}\0", 6)); },
       "Incorrect encoding of storage file: 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restartProcess();
    fs::remove_all(storeFolder());
    writeBystanders();
    const std::string longValueFile = readFile(valueFile("by long"));
    // The file has to go first, or the folder case could not create a folder under the same name.
    fs::remove(manifestFile());
    c.breakManifest(manifestFile());
    restartProcess();
    const std::string error = call("listKeys");
    // listKeys puts the setup error straight into its answer, so the prefix starts with one
    // bracket; the batch methods below wrap theirs in a list and start with two.
    EXPECT_EQ(error.rfind(std::string(R"([{"message":")") + c.error, 0), 0u) << error;
    EXPECT_NE(error.find(R"("key":"manifest.json"})"), std::string::npos) << error;
    for (const char* method : {"write", "merge"}) {
      // The value "changed" is not JSON, so for merge the expected message also shows that the
      // setup error is answered ahead of a parse error.
      const std::string answer = call(method, oneEntry("by short", "changed"));
      EXPECT_EQ(answer.rfind(std::string(R"([[{"message":")") + c.error, 0), 0u) << answer;
    }
    // "by long" has a value file that a working remove would be expected to delete, which gives
    // the file check below its point.
    EXPECT_EQ(call("remove", oneKey("by long")).rfind("[[{", 0), 0u);
    EXPECT_EQ(readFile(valueFile("by long")), longValueFile) << "no operation touched the files";
  }
}

TEST_F(HostileInputTest, BrokenValueFilesAnswerForTheirKeyOnly) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> breakFile;
    const char* answer;  // the read of "by long" alone, with {k} for the key's error
  };
  // An empty file is a valid empty value and a missing one reads as null, both without an error. A
  // file cut inside a character, here after three bytes of four, gives an error and a null value
  // together.
  const Case cases[] = {
      {"a folder",
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_directories(f / "inner");
       },
       R"([[{"message":"Failed to read storage file.)"},
      {"empty", [](const fs::path& f) { writeFile(f, ""); }, R"([null,[["by long",""]]])"},
      {"truncated in a character", [](const fs::path& f) { writeFile(f, "long \xF0\x9F\x98"); },
       R"([[{"message":"Incorrect encoding of storage file: 5","key":"by long"}],[["by long",null]]])"},
      {"missing", [](const fs::path& f) { fs::remove(f); }, R"([null,[["by long",null]]])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restartProcess();
    fs::remove_all(storeFolder());
    writeBystanders();
    c.breakFile(valueFile("by long"));
    // Without the restart the read could be answered from the value cache and the broken file
    // would go unnoticed.
    restartProcess();
    const std::string answer = call("read", oneKey("by long"));
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
    EXPECT_EQ(call("read", R"([["by short","by object"]])"),
              R"([null,[["by short","s"],["by object","{\"a\":1}"]]])");
  }
}

TEST_F(HostileInputTest, StoreFolderReplacedByAFileAnswersErrorsAndLeavesTheFile) {
  writeBystanders();
  fs::remove_all(storeFolder());
  writeFile(storeFolder(), "not a folder");
  // The running store keeps its manifest in memory; what needs the folder fails.
  EXPECT_EQ(call("read", R"([["by short"]])"), R"([null,[["by short","s"]]])");
  EXPECT_EQ(
      call("write", oneEntry("k", "v")).rfind(R"([[{"message":"Failed to write manifest file.)", 0),
      0u);
  // The long value fails at its value file and not at the manifest, so the value file is written
  // first.
  EXPECT_EQ(
      call("write", oneEntry("k", kLongValue)).rfind(R"([[{"message":"Failed to write value.)", 0),
      0u);
  // A new process cannot create the folder: every operation's setup fails.
  restartProcess();
  // Left without its closing quote because it is used as a prefix; whatever follows in the message
  // is not compared.
  const std::string setupError = R"({"message":"Failed to create storage directory.)";
  EXPECT_EQ(call("read", oneKey("by short")).rfind("[[" + setupError, 0), 0u);
  EXPECT_EQ(call("write", oneEntry("k", "v")).rfind("[[" + setupError, 0), 0u);
  EXPECT_EQ(call("merge", oneEntry("k", "{}")).rfind("[[" + setupError, 0), 0u);
  EXPECT_EQ(call("remove", oneKey("k")).rfind("[[" + setupError, 0), 0u);
  EXPECT_EQ(call("listKeys").rfind("[" + setupError, 0), 0u);
  EXPECT_EQ(readFile(storeFolder()), "not a folder");
}

}  // namespace
}  // namespace strivora::datastore
