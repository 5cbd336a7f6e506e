#include "datastore/manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/json.h"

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

  std::string expected = "{";
  for (const auto& [key, entry] : manifest) {
    if (expected.size() > 1) expected += ',';
    platform::appendJsonString(expected, key);
    expected += ':';
    if (entry) {
      platform::appendJsonString(expected, *entry);
    } else {
      expected += "null";
    }
  }
  expected += '}';
  const std::string text = serializeManifest(manifest);
  EXPECT_EQ(text, expected);
  const ParsedManifest parsed = parseManifest(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed.value(), manifest);
}

// A kept buffer is written over from its start: a shorter manifest after a
// longer one must not carry the longer one's tail, and a longer one after a
// shorter one must grow the buffer.
TEST(ManifestTest, AKeptBufferIsWrittenOverFromItsStart) {
  std::string buffer;
  const Manifest longer{{"a", std::string(5000, 'x')}, {"b", std::nullopt}};
  EXPECT_EQ(serializeManifestInto(Manifest{{"c", "3"}}, buffer), R"({"c":"3"})");
  EXPECT_EQ(serializeManifestInto(longer, buffer), serializeManifest(longer));
  EXPECT_EQ(serializeManifestInto(Manifest{{"c", "3"}}, buffer), R"({"c":"3"})");
  EXPECT_EQ(serializeManifestInto(Manifest{}, buffer), "{}");
}

TEST(ManifestTest, ParsesInPlaceWithAndWithoutRoomForPadding) {
  std::string roomy = R"({"a":"1","b":null,"c":2})";
  roomy.reserve(roomy.size() + 64);
  std::string tight = R"({"a":"1","b":null,"c":2})";
  tight.shrink_to_fit();
  for (const std::string* text : {&roomy, &tight}) {
    const ParsedManifest parsed = parseManifestInPlace(*text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value(), (Manifest{{"a", "1"}, {"b", std::nullopt}}));
  }
  EXPECT_FALSE(parseManifestInPlace(std::string("[1]")).ok());
}

}  // namespace
}  // namespace strivora::datastore
