/*
 * Holds the exact reader and parseJson() against shared texts: both must take numbers past 64
 * bits, and both must refuse the same malformed texts and too deep nesting. Other tests cover what
 * one function does alone: the doubles parseJson() gives, the decoded names and raw slices in the
 * tree, and the slices topLevelMemberText() finds. Where cases sit in a table, SCOPED_TRACE names
 * the one that fails.
 */
#include "platform/base/json_exact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/base/json.h"

namespace strivora::platform {
namespace {

// The lists take the first `depth` levels, so a number given as `inner` lies at level depth + 1.
// An empty `inner` leaves the innermost list empty.
std::string nested(std::size_t depth, std::string_view inner) {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// The numbers the fast reader cannot hold: the document keeps each one's text,
// and the platform's reader takes the text all the same.
TEST(ExactJsonTest, KeepsNumbersNoMachineTypeHoldsDigitForDigit) {
  // Two of these lie just past a limit: 18446744073709551616 is one more than the largest unsigned
  // 64-bit integer, and -9223372036854775809 one less than the smallest signed one.
  const char* numbers[] = {
      "12345678901234567890123",
      "-12345678901234567890123",
      "18446744073709551616",
      "-9223372036854775809",
      "340282366920938463463374607431768211456",
      "1e400",
      "-1.5E+999",
      "0.000000000000000000000000000000000000000000000000000000000000000000000000001e-400",
  };
  for (const char* number : numbers) {
    SCOPED_TRACE(number);
    // The number stands once before a comma and once before a bracket, so its raw text must stop
    // at either.
    const std::string text = std::string(R"({"n":)") + number + R"(,"list":[)" + number + "]}";
    const std::optional<ExactJsonNode> document = parseExactJson(text);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->members.size(), 2u);
    EXPECT_EQ(document->members[0].value.kind, JsonKind::kNumber);
    EXPECT_EQ(document->members[0].value.raw, number);
    EXPECT_EQ(document->members[1].value.items.at(0).raw, number);
    EXPECT_EQ(document->raw, text);
    EXPECT_TRUE(parseJson(text).ok()) << parseJson(text).error().debugDescription;
  }
}

TEST(ExactJsonTest, ThePlatformReaderGivesTheNearestDouble) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"12345678901234567890123", 12345678901234567890123.0},
      {"-18446744073709551617", -18446744073709551617.0},
      {"1e400", HUGE_VAL},
      {"-1e400", -HUGE_VAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The big number must not disturb its neighbours: -0 has to equal 0, and 7 has to stay 7.
    const ParsedJson parsed = parseJson(std::string("[") + c.text + ",-0,7]");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value(), Value(list(c.value, 0, 7)));
  }
}

TEST(ExactJsonTest, DecodesEscapesAndSurrogatePairs) {
  const std::optional<ExactJsonNode> document = parseExactJson(
      R"( {"k\u0065y" : "\u00e9\ud83d\ude00\n\/\"\\\b\f\r\t", "t":[true,false,null]} )");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->members.at(0).name, "key");
  EXPECT_EQ(document->members.at(0).value.text, "\xC3\xA9\xF0\x9F\x98\x80\n/\"\\\b\f\r\t");
  const ExactJsonNode& list = document->members.at(1).value;
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_EQ(list.items[0].kind, JsonKind::kBoolean);
  EXPECT_TRUE(list.items[0].boolean);
  EXPECT_EQ(list.items[1].kind, JsonKind::kBoolean);
  EXPECT_FALSE(list.items[1].boolean);
  EXPECT_EQ(list.items[2].kind, JsonKind::kNull);
  EXPECT_EQ(list.raw, "[true,false,null]");
}

// A text with a big number goes to the exact reader, which must refuse all
// that the fast reader refuses; the fast reader's message stays.
TEST(ExactJsonTest, RefusesWhatIsNotJsonAlsoBesideABigNumber) {
  const std::string big = "12345678901234567890123";
  // The first ten texts are short and mostly malformed numbers; the others carry the big number.
  // The text with a NUL inside gives its length of 7, as the constructor would otherwise stop at
  // the NUL. The last one puts the number at level 1025, one too deep.
  const std::string texts[] = {
      "",
      " ",
      "01",
      "1.",
      ".5",
      "-",
      "+1",
      "1e",
      "1e+",
      "0x10",
      "[" + big + ",]",
      "[" + big + " 1]",
      "{\"a\" " + big + "}",
      "{\"a\":" + big + ",}",
      "{a:" + big + "}",
      "[" + big + ",\"\\ud800\"]",
      "[" + big + ",\"\\udc00\\ud800\"]",
      "[" + big + ",\"\\ud800\\u0041\"]",
      "[" + big + ",\"\\x\"]",
      "[" + big + ",\"\\u12g4\"]",
      "[" + big + ",\"a\x01\"]",
      "[" + big + ",\"caf\xE9\"]",
      "[" + big + ",tru]",
      "[" + big + ",nul]",
      "[" + big + "] 1",
      "[" + big + ",\"unclosed]",
      "\xEF\xBB\xBF[" + big + "]",
      "[" + big + std::string(",\"a\0b\"]", 7),
      nested(kMaxJsonDepth, big),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size() > 80 ? text.substr(0, 80) + "..." : text);
    EXPECT_FALSE(parseExactJson(text));
    const ParsedJson parsed = parseJson(text);
    EXPECT_FALSE(parsed.ok());
    EXPECT_FALSE(parsed.error().debugDescription.empty());
  }
  // The limit from its accepted side: 1023 lists leave level 1024 for the number, and 1024 lists
  // fit when the innermost is empty.
  EXPECT_TRUE(parseExactJson(nested(kMaxJsonDepth - 1, big)));
  EXPECT_TRUE(parseJson(nested(kMaxJsonDepth - 1, big)).ok());
  EXPECT_TRUE(parseExactJson(nested(kMaxJsonDepth, "")));
}

TEST(ExactJsonTest, FindsATopLevelMembersTextWithoutReadingTheRest) {
  struct Case {
    std::string json;
    std::optional<std::string> id;
  };
  // These cover a name written with an escape, a repeated name whose last value counts, and an
  // "id" that must not match because it lies in a nested object, inside a string or in a list. The
  // expected texts keep inner spaces and digits as written, so 2.50 does not become 2.5.
  const Case cases[] = {
      {R"({"id":18446744073709551616,"x":1})", "18446744073709551616"},
      {R"({"a":{"id":1},"id":-0})", "-0"},
      {R"({"id":"x\"}y","b":2})", R"("x\"}y")"},
      {R"({"\u0069d":[1, {"b":"]"}],"c":null})", R"([1, {"b":"]"}])"},
      {R"({"id":1,"id":{"n":2.50}})", R"({"n":2.50})"},
      {"{ \"id\" :\t7 }", "7"},
      {R"({"id":1e400})", "1e400"},
      {R"({"idx":1,"i":2})", std::nullopt},
      {R"({"a":"\"id\":1"})", std::nullopt},
      {R"([{"id":1}])", std::nullopt},
      {R"("id")", std::nullopt},
      {R"({})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::optional<std::string_view> found = topLevelMemberText(c.json, "id");
    // The view points into c.json; it is copied into a string so that both sides of the comparison
    // have the same type.
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.id);
  }
  // Whatever the text, the search stays inside it.
  for (const char* broken : {"{\"id\":\"unclosed", "{\"id\":[1,{", "{\"", "{\"id\\", "{\"id\":"}) {
    // The texts break off inside a string, a name, an escape or two open containers, or right
    // before a value. The result is ignored: what counts is that the search comes to an end.
    SCOPED_TRACE(broken);
    (void)topLevelMemberText(broken, "id");
  }
}

}  // namespace
}  // namespace strivora::platform
