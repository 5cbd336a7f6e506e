#include "platform/base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace strivora::platform {
namespace {

using namespace std::string_literals;

std::string jsonString(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

TEST(JsonWriterTest, EscapesStringsAsTheDeviceDoes) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a/b", R"("a\/b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\x00"s, R"("\u0000")"},
      {"\x01", R"("\u0001")"},
      {"\x0b", R"("\u000b")"},
      {"\x1f", R"("\u001f")"},
      {"\x7f", "\"\x7f\""},  // DEL is no control character to JSON
      {"ünï ✓ 😀", "\"ünï ✓ 😀\""},
      {"\xff\xfe", "\"\xff\xfe\""},  // bytes pass through unchecked
      {"x/\"\n/y", R"("x\/\"\n\/y")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonString(c.text), c.json) << "text: " << toJson(Value(c.text));
  }
}

// The escape of one byte, as a string of that byte alone gets it.
std::string escapeOf(char byte) {
  const std::string quoted = jsonString(std::string(1, byte));
  return quoted.substr(1, quoted.size() - 2);
}

// The writer checks text sixteen or eight bytes at a time and escapes it in
// chunks; every byte value must come out the same at every place in a block,
// in the words after the last blocks, and across the chunks.
TEST(JsonWriterTest, EscapesEveryByteAtEveryPlace) {
  constexpr std::size_t kLength = 41;  // two blocks, a word and a byte
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    for (std::size_t place = 0; place < kLength; ++place) {
      std::string text(kLength, 'a');
      text[place] = c;
      const std::string expected = "\"" + std::string(place, 'a') + escapeOf(c) +
                                   std::string(kLength - 1 - place, 'a') + "\"";
      ASSERT_EQ(jsonString(text), expected) << "byte " << byte << " at " << place;
    }
  }
  std::string text;
  std::string expected = "\"";
  for (std::size_t i = 0; i < 3000; ++i) {
    const char c = "ab/\"\n\x01xyz\\"[i % 10];
    text += c;
    expected += escapeOf(c);
  }
  EXPECT_EQ(jsonString(text), expected + "\"");
}

// A block or a word can hold several bytes to escape, each followed by the
// rest of it: every pair of them (and of bytes that only look alike, such as
// the quote with its top bit set) at every two places of two blocks and the
// word after them.
TEST(JsonWriterTest, EscapesSeveralBytesOfOneWord) {
  constexpr std::string_view kBytes("\"\\/\x00\x1f\n\x7f\xa2\xdc\xaf a", 12);
  constexpr std::size_t kLength = 40;
  for (const char first : kBytes) {
    for (const char second : kBytes) {
      for (std::size_t i = 0; i < kLength; ++i) {
        for (std::size_t j = i + 1; j < kLength; ++j) {
          std::string text(kLength, 'b');
          text[i] = first;
          text[j] = second;
          std::string expected = "\"";
          for (const char c : text) expected += escapeOf(c);
          expected += '"';
          ASSERT_EQ(jsonString(text), expected)
              << int(first) << " at " << i << ", " << int(second) << " at " << j;
        }
      }
    }
  }
}

TEST(JsonWriterTest, AppendsToWhatIsThere) {
  std::string out = "prefix:";
  appendJsonString(out, "a");
  appendJson(out, Value(list(1, 2)));
  EXPECT_EQ(out, R"(prefix:"a"[1,2])");
}

TEST(JsonWriterTest, WritesEveryKindCompactly) {
  const Value value = Object{{"null", nullptr},
                             {"flags", list(true, false)},
                             {"int", std::int64_t{-9007199254740993}},
                             {"double", 0.1},
                             {"whole", 2.0},
                             {"text", "x"},
                             {"empty", Array{}},
                             {"map", Object{}}};
  EXPECT_EQ(toJson(value),
            R"({"null":null,"flags":[true,false],"int":-9007199254740993,"double":0.1,)"
            R"("whole":2,"text":"x","empty":[],"map":{}})");
}

TEST(JsonWriterTest, WritesNumbersAtTheirLimits) {
  struct Case {
    Value value;
    std::string json;
  };
  const Case cases[] = {
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {1e21, "1e+21"},
      {5e-324, "5e-324"},
      {-1.5, "-1.5"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(toJson(c.value), c.json);
}

// A long text written in parts: the parts, in order, and what is left at
// the end make exactly the text written whole, and no part waits past the
// mark by more than one element.
TEST(JsonWriterTest, WritesLongListsInPartsThatMakeTheWholeText) {
  Array items;
  for (int i = 0; i < 1000; ++i)
    items.emplace_back(list("key" + std::to_string(i), "v/\"" + std::to_string(i)));
  const Value value(list(nullptr, std::move(items), Object{{"a", 1}}));
  std::string streamed;
  std::string out = "prefix:";
  std::size_t parts = 0;
  const JsonDrain drain = [&](std::string& part) {
    EXPECT_GE(part.size(), 100u);
    EXPECT_LT(part.size(), 200u);
    streamed += part;
    part.clear();
    ++parts;
  };
  const JsonDrainAt drainAt{drain, 100};
  appendJson(out, value, &drainAt);
  streamed += out;
  EXPECT_EQ(streamed, "prefix:" + toJson(value));
  EXPECT_GT(parts, 100u);
}

// A string of megabytes is not held whole either: it goes out in parts as it
// is escaped, and they still make exactly the text written whole.
TEST(JsonWriterTest, WritesLongStringsInParts) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "a\"\\\n\x01/" + std::to_string(i);
  const Value value(list("short", text));
  std::string streamed;
  std::string out;
  std::size_t parts = 0;
  const JsonDrain drain = [&](std::string& part) {
    // At most one escaped piece of the text past the mark.
    EXPECT_LT(part.size(), 1000 + jsonStringRoom(512));
    streamed += part;
    part.clear();
    ++parts;
  };
  const JsonDrainAt drainAt{drain, 1000};
  appendJson(out, value, &drainAt);
  streamed += out;
  EXPECT_EQ(streamed, toJson(value));
  EXPECT_GT(parts, 20u);
}

TEST(JsonReaderTest, RoundTripsNestedValues) {
  const Value value =
      Object{{"a/b", list(1, -2.25, "x\"y", nullptr, Object{{"deep", list(list(true))}})},
             {"ctl", "\x01\x1f\t"},
             {"uni", "Grüße 😀"},
             {"int", std::numeric_limits<std::int64_t>::min()}};
  const ParsedJson parsed = parseJson(toJson(value));
  ASSERT_TRUE(parsed.ok()) << parsed.error().description();
  EXPECT_EQ(parsed.value(), value);
  EXPECT_EQ(toJson(parsed.value()), toJson(value)) << "member order survives";
}

TEST(JsonReaderTest, DoublesRoundTripExactly) {
  for (double d : {0.1, 1.0 / 3.0, 1e300, -2.5e-308, 123456.789}) {
    const ParsedJson parsed = parseJson(toJson(Value(d)));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value(), Value(d)) << toJson(Value(d));
  }
}

TEST(JsonReaderTest, ReadsNumbersAsIntegersOnlyWhenTheyFit) {
  struct Case {
    std::string json;
    Value value;
  };
  const Case cases[] = {
      {"0", std::int64_t{0}},
      {"-42", std::int64_t{-42}},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", 9223372036854775808.0},
      {"18446744073709551615", 18446744073709551615.0},
      {"1.0", 1.0},
      {"2e3", 2000.0},
  };
  for (const Case& c : cases) {
    const ParsedJson parsed = parseJson(c.json);
    ASSERT_TRUE(parsed.ok()) << c.json;
    EXPECT_EQ(parsed.value(), c.value) << c.json;
  }
}

TEST(JsonReaderTest, AcceptsScalarsAtTheTop) {
  struct Case {
    std::string json;
    Value value;
  };
  const Case cases[] = {
      {"null", nullptr}, {" true ", true}, {"false", false}, {"\"t\\/x\"", "t/x"}, {"7", 7},
  };
  for (const Case& c : cases) {
    const ParsedJson parsed = parseJson(c.json);
    ASSERT_TRUE(parsed.ok()) << c.json;
    EXPECT_EQ(parsed.value(), c.value) << c.json;
  }
}

TEST(JsonReaderTest, KeepsEmbeddedZeroBytes) {
  const ParsedJson parsed = parseJson(R"(["a\u0000b"])");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value(), Value(list("a\0b"s)));
}

// The last of repeated members wins, in the place of the first, whatever the
// object's size (large objects take a hashing path).
TEST(JsonReaderTest, LastRepeatedMemberWins) {
  for (int size : {2, 40}) {
    std::string json = R"({"dup":"first")";
    for (int i = 0; i < size; ++i) json += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    json += R"(,"dup":"last"})";
    const ParsedJson parsed = parseJson(json);
    ASSERT_TRUE(parsed.ok());
    const Object& object = parsed.value().asObject();
    EXPECT_EQ(object.size(), static_cast<std::size_t>(size) + 1);
    EXPECT_EQ(object.begin()->first, "dup");
    EXPECT_EQ(object.begin()->second, Value("last"));
    EXPECT_EQ(*object.find("k1"), Value(1));
  }
}

TEST(JsonReaderTest, ReportsTheParserErrorAsTheDeviceDoes) {
  const char* const texts[] = {"",     "   ",     "{\"a\":",        "[1,2", "{} x",      "1 2",
                               "[1,]", "{'a':1}", "\"unterminated", "nul",  "[\"\x01\"]"};
  for (const char* text : texts) {
    const ParsedJson parsed = parseJson(text);
    EXPECT_FALSE(parsed.ok()) << text;
    const JsonParseError& error = parsed.error();
    EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
    EXPECT_EQ(error.code, 3840);
    EXPECT_EQ(error.localizedDescription,
              "The data couldn’t be read because it isn’t in the correct format.");
    EXPECT_FALSE(error.debugDescription.empty()) << text;
  }
}

TEST(JsonReaderTest, DescriptionPrintsLikeAnError) {
  JsonParseError error;
  error.debugDescription = "Unexpected end.";
  EXPECT_EQ(error.description(),
            "Error Domain=NSCocoaErrorDomain Code=3840 \"The data couldn’t be read because it "
            "isn’t in the correct format.\" UserInfo={NSDebugDescription=Unexpected end.}");
}

// The reader copies the text before parsing: a view into the middle of a
// larger buffer must parse only its own bytes.
TEST(JsonReaderTest, ReadsOnlyTheViewItIsGiven) {
  const std::string buffer = "[1,2]garbage";
  const ParsedJson parsed = parseJson(std::string_view(buffer).substr(0, 5));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value(), Value(list(1, 2)));
}

TEST(JsonReaderTest, ParsesLargeTextsToo) {
  Array big;
  for (int i = 0; i < 200000; ++i) big.emplace_back("value " + std::to_string(i));
  const std::string json = toJson(Value(big));
  ASSERT_GT(json.size(), std::size_t{1} << 20);
  const ParsedJson parsed = parseJson(json);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value(), Value(big));
  EXPECT_TRUE(parseJson("[1]").ok()) << "the small-text parser still works after";
}

}  // namespace
}  // namespace strivora::platform
