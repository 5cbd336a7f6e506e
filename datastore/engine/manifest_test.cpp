#include "datastore/engine/manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/manifest_by_hand.h"

namespace strivora::datastore {
namespace {

// Members are written through a buffer on the stack when they fit and
// straight into the text when they do not; both must give the platform
// writer's escapes, commas between members, and a text that reads back.
TEST(ManifestTest, WritesEveryMemberAsThePlatformWriterDoes) {
  Manifest manifest;
  for (const std::size_t length : {0, 1, 7, 8, 9, 100, 600, 700, 1024}) {
    static const char* const kPieces[] = {"a", "/", "\"", "\\", "\n", "\x01", "\xC3\xA9"};
    std::string value;
    for (std::size_t i = 0; i < length; ++i) value += kPieces[i % 7];
    manifest.insert_or_assign("k/" + std::to_string(length), value);
  }
  manifest.insert_or_assign("long key " + std::string(800, '"'), std::nullopt);
  manifest.insert_or_assign("null", std::nullopt);

  const std::string text = serializeManifest(manifest);
  EXPECT_EQ(text, writtenByHand(manifest));
  const ParsedManifest parsed = parseManifest(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed.value(), manifest);
}

// A text in the writer's own form is kept as it is; members escaped
// otherwise (by another writer) are read the same and written back in our
// form, so a manifest written after them is byte for byte what we write.
TEST(ManifestTest, ReadsAnyWritingAndWritesItBackInTheWritersForm) {
  struct Case {
    std::string text;
    std::string written;  // empty: the text does not parse
  };
  const Case cases[] = {
      {R"({"a":"1","b":null})", R"({"a":"1","b":null})"},
      {R"({"q\"\\\/\n\u001f":"\"\\\/\b\f\n\r\t\u0000"})",
       R"({"q\"\\\/\n\u001f":"\"\\\/\b\f\n\r\t\u0000"})"},
      {"{ \"a\" : \"1\" ,\n\"b\":null}", R"({"a":"1","b":null})"},
      {R"({"a/b":"x/y","c":"\u00e9\u0041\u001F\/"})", R"({"a\/b":"x\/y","c":"éA\u001f\/"})"},
      {R"({"\u0061":"\ud83d\ude00","b":"\u000A"})", R"({"a":"😀","b":"\n"})"},
      {R"({"a":"1","a":"2"})", R"({"a":"2"})"},
      {R"({"a":"1","n":2,"a":[3]})", R"({})"},
      {"{\"a\":\"1\"}\n ", R"({"a":"1"})"},
      // Numbers past 64 bits or a double's range are valid JSON: the members
      // beside them are read all the same.
      {R"({"n":1,"t":true,"l":[77777777777777777777],"s":""})", R"({"s":""})"},
      {R"({"big":-1e400,"s":"x","o":{"d":123456789012345678901234567890.5}})", R"({"s":"x"})"},
      {"{}", "{}"},
      // Repeats and members of every kind among and past a run of plain
      // members, in the order they come.
      {R"({"k0":"v","k1":"v","k2":"v","k3":"v","k4":"v","k5":"v","k6":"v","k7":"v",)"
       R"("a":"1","b":2,"a":3,"k1":"w","a":"x\u0041","\u0062":null,"a":null,"k0":"\/"})",
       R"({"k0":"\/","k1":"w","k2":"v","k3":"v","k4":"v","k5":"v","k6":"v","k7":"v",)"
       R"("a":null,"b":null})"},
      {"{\"a\":\"\x01\"}", ""},
      {"{\"\x01\x15 \":\" \"}", ""},
      {"{\"a/\x01\":null}", ""},
      {R"({"a":"\q"})", ""},
      {R"({"a":"\ud800"})", ""},
      {R"({"a":"1")", ""},
      {R"({"a":"1"}x)", ""},
      {R"({"a":"1",})", ""},
      {R"({"l":77777777777777777777,"s":})", ""},
      {"[1]", ""},
      {"{\"a\":\"\xC3\"}", ""},
  };
  for (const Case& c : cases) {
    const ParsedManifest parsed = parseManifest(c.text);
    if (c.written.empty()) {
      EXPECT_FALSE(parsed.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(serializeManifest(parsed.value()), c.written) << c.text;
    EXPECT_EQ(parsed.value(), parseManifest(c.written).value()) << c.text;
  }
}

// The members the store does not take are named with what they are, the
// last member of a name deciding; a text that does not parse names none.
TEST(ManifestTest, NamesTheMembersItDoesNotTake) {
  struct Case {
    std::string text;
    std::vector<std::string> skipped;  // "key: kind"
  };
  const Case cases[] = {
      {R"({"a":"1","b":null})", {}},
      {R"({"n":1,"t":"x","b":true,"l":[],"m":{}})",
       {"n: a number", "b: a boolean", "l: a list", "m: an object"}},
      {R"({"a":1,"a":"2","b":"1","b":[2]})", {"b: a list"}},
      {R"({"a":1,"b":2,"a":true})", {"b: a number", "a: a boolean"}},
      {R"({"a":1,"b":)", {}},
      {R"({"k0":"v","k1":"v","k2":"v","k3":"v","k4":"v","k5":"v","k6":"v","k7":"v",)"
       R"("k8":"v","n":1,"m":[],"n":"x","k0":{}})",
       {"m: a list", "k0: an object"}},
  };
  for (const Case& c : cases) {
    std::vector<SkippedMember> skipped{{"stale", "a number"}};
    (void)parseManifest(c.text, &skipped);
    std::vector<std::string> found;
    for (const SkippedMember& member : skipped) {
      found.push_back(member.key + ": " + std::string(member.kind));
    }
    EXPECT_EQ(found, c.skipped) << c.text;
  }
}

}  // namespace
}  // namespace strivora::datastore
