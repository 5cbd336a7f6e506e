// The JSON reader and writer on input a script or a damaged file can hand
// them: no crash, no undefined behaviour, a parser error where the text is not
// JSON we take, and numbers and texts that read back as they were written.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/base/json.h"

namespace strivora::platform {
namespace {

std::string nestedLists(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonHostileInputTest, TextsThatAreNotJsonWeTakeAreParserErrors) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"an empty view with no storage", std::string()},
      {"an unpaired high surrogate", R"(["\ud800"])"},
      {"an unpaired low surrogate", R"(["\udc00"])"},
      {"a high surrogate before a plain escape", R"(["\ud800\u0041"])"},
      {"two high surrogates", R"(["\ud800\udbff"])"},
      {"surrogates in the wrong order", R"(["\udc00\ud800"])"},
      {"a raw surrogate in UTF-8", "[\"\xED\xA0\x80\"]"},
      {"invalid UTF-8", "[\"\xC0\xAF\"]"},
      {"a raw control character", std::string("[\"a\0b\"]", 7)},
      {"nesting past the reader's depth", nestedLists(10000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedJson parsed = c.text.empty() ? parseJson(std::string_view()) : parseJson(c.text);
    EXPECT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().code, kPropertyListReadCorrupt);
    EXPECT_FALSE(parsed.error().debugDescription.empty());
  }
}

TEST(JsonHostileInputTest, TextsComeBackAsWritten) {
  using namespace std::string_literals;
  for (const std::string& text :
       {"a\0b"s, "\U0001F600\U0010FFFF"s, "\uFEFF\u2028\u2029"s, "\"\\/\b\f\n\r\t\x01\x1f\x7f"s}) {
    const std::string json = toJson(Value(list(Value(text))));
    const ParsedJson parsed = parseJson(json);
    ASSERT_TRUE(parsed.ok()) << json;
    EXPECT_EQ(parsed.value().asArray()[0], Value(text)) << json;
  }
}

// The shortest form of a large integral double is all digits; many JSON
// readers that hold numbers in 64 bits refuse such an integer, so the writer
// uses an exponent there.
TEST(JsonHostileInputTest, DoublesReadBackAsTheSameNumber) {
  const double cases[] = {0.5,
                          -1.25e-300,
                          9007199254740993.0,
                          0x1p63,
                          4.1844674407370955e19,
                          -1e20,
                          1e21,
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::lowest(),
                          std::numeric_limits<double>::denorm_min()};
  for (double number : cases) {
    SCOPED_TRACE(number);
    std::string text;
    appendJsonDouble(text, number);
    const ParsedJson parsed = parseJson(text);
    ASSERT_TRUE(parsed.ok()) << text;
    const auto& storage = parsed.value().storage();
    const double read = std::holds_alternative<double>(storage)
                            ? std::get<double>(storage)
                            : static_cast<double>(std::get<std::int64_t>(storage));
    EXPECT_EQ(read, number) << text;
  }
  std::string text;
  appendJsonDouble(text, std::nan(""));
  appendJsonDouble(text, std::numeric_limits<double>::infinity());
  EXPECT_EQ(text, "nullnull");
}

TEST(JsonHostileInputTest, NestingUpToTheReadersDepthIsRead) {
  const ParsedJson parsed = parseJson(nestedLists(1000));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(toJson(parsed.value()), nestedLists(1000));
}

}  // namespace
}  // namespace strivora::platform
