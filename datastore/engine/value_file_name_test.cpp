#include "datastore/engine/value_file_name.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "datastore/engine/text_length.h"

namespace strivora::datastore {
namespace {

TEST(ValueFileNameTest, IsTheLowercaseHexDigestOfTheKeysUtf8Bytes) {
  struct Case {
    std::string key;
    const char* name;
  };
  const Case cases[] = {
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"user/profile", "9284b8108363196edfd8880b30f13e5c"},
      // "\u00c4" digested over its UTF-8 bytes C3 84, not over a UTF-16 unit.
      {"\xC3\x84", "b66491b03046f0846fe4206bc6a0f3c0"},
  };
  for (const Case& c : cases) EXPECT_EQ(valueFileName(c.key), c.name) << c.key;
}

TEST(ValueFileNameTest, KeysThatDifferOnlyAfterAZeroCharacterGetDifferentFiles) {
  const std::string first("ab\0cd", 5);
  const std::string second("ab\0xy", 5);
  EXPECT_NE(valueFileName(first), valueFileName(second));
  EXPECT_NE(valueFileName(first), valueFileName("ab"));
}

TEST(TextLengthTest, CountsUtf16CodeUnits) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("\xC3\x84"), 1u);              // U+00C4
  EXPECT_EQ(utf16Length("\xE2\x82\xAC"), 1u);          // U+20AC
  EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);      // U+1F600, a surrogate pair
  EXPECT_EQ(utf16Length(std::string("a\0b", 3)), 3u);  // U+0000 counts one
}

// Long texts are counted a chunk at a time (a value file's text can be
// megabytes long); the sum must not depend on where the chunks end.
TEST(TextLengthTest, CountsLongTextsAcrossChunks) {
  std::string text = "x";
  for (int i = 0; i < 3000; ++i) text += "a\xE2\x82\xAC\xF0\x9F\x98\x80";  // 1 + 1 + 2 units
  EXPECT_EQ(utf16Length(text), 1u + 3000u * 4u);
}

// Characters of each UTF-8 length and the UTF-16 units they take.
struct Character {
  std::string utf8;
  std::size_t units;
};

// Texts of every length up to a few blocks and beyond, mixing characters so
// that they straddle the blocks the count reads: both ways of counting (with
// the processor's wide registers and without) agree with the characters.
TEST(TextLengthTest, CountsEveryCharacterAnywhere) {
  const Character characters[] = {
      {"a", 1},
      {"\x7f", 1},
      {"\xC3\xA9", 1},
      {"\xE2\x9C\x93", 1},
      {"\xEF\xBF\xBF", 1},
      {"\xF0\x9F\x98\x80", 2},
      {"\xF4\x8F\xBF\xBF", 2},
  };
  std::mt19937 random(3);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(characters) - 1);
  for (std::size_t length = 0; length < 3000; length += 1 + length / 16) {
    std::string text;
    std::size_t units = 0;
    while (text.size() < length) {
      const Character& character = characters[pick(random)];
      text += character.utf8;
      units += character.units;
    }
    EXPECT_EQ(utf16Length(text), units) << length;
  }
}

}  // namespace
}  // namespace strivora::datastore
