// The deep merge on texts the fuzzer and hostile scripts bring: empty and
// broken texts, numbers at the edges of the reader, duplicate member names
// and nesting as deep as the reader goes.
#include "datastore/engine/deep_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strivora::datastore {
namespace {

using Outcome = MergeResult::Outcome;

std::string nestedObject(std::size_t depth) {
  std::string text;
  for (std::size_t i = 1; i < depth; ++i) text += R"({"a":)";
  text += "{}";
  text.append(depth - 1, '}');
  return text;
}

TEST(DeepMergeTest, EdgeCasesMergeIntoTextTheReaderTakesBack) {
  struct Case {
    const char* name;
    std::string stored;
    std::string incoming;
    Outcome outcome;
    std::string text;  // when merged
  };
  const Case cases[] = {
      {"empty texts", "", "", Outcome::kIncomingInvalid, ""},
      {"empty stored text", "", "{}", Outcome::kStoredInvalid, ""},
      {"a large integral double keeps an exponent", R"({"d":41844674407370955160.0})", "{}",
       Outcome::kMerged, R"({"d":4.184467440737096e+19})"},
      {"integers at the ends of 64 bits", R"({"i":-9223372036854775808,"u":18446744073709551615})",
       R"({"m":-0})", Outcome::kMerged,
       R"({"i":-9223372036854775808,"u":18446744073709551615,"m":0})"},
      {"an integer past 64 bits keeps its digits", R"({"a":1})", R"({"b":18446744073709551616})",
       Outcome::kMerged, R"({"a":1,"b":18446744073709551616})"},
      {"big numbers stored, deep inside, beside numbers the reader holds",
       R"({"o":{"n":-12345678901234567890123,"d":1.50,"e":1E2,"z":-0},"l":[1e400]})",
       R"({"o":{"m":2}})", Outcome::kMerged,
       R"({"o":{"n":-12345678901234567890123,"d":1.5,"e":100,"z":0,"m":2},"l":[1e400]})"},
      {"a big number does not hide a broken text", R"({"a":1})", R"({"b":18446744073709551616,})",
       Outcome::kIncomingInvalid, ""},
      {"nor a broken stored text", R"({"a":18446744073709551616)", R"({"b":1})",
       Outcome::kStoredInvalid, ""},
      {"a big number that is not an object", R"({"a":1})", "18446744073709551616",
       Outcome::kNotObjects, ""},
      {"duplicate names: the last one counts, in its first place",
       R"({"a":{"x":1},"b":2,"a":{"y":2}})", R"({"a":{"z":3},"a":{"w":4}})", Outcome::kMerged,
       R"({"a":{"y":2,"w":4},"b":2})"},
      {"nesting past the reader's depth", nestedObject(10000), "{}", Outcome::kStoredInvalid, ""},
      {"nesting as deep as the reader goes", nestedObject(1024), nestedObject(1024),
       Outcome::kMerged, nestedObject(1024)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MergeResult result = deepMergeJson(c.stored, c.incoming);
    EXPECT_EQ(result.outcome, c.outcome);
    if (c.outcome == Outcome::kMerged) {
      EXPECT_EQ(result.text, c.text);
    }
  }
}

// Objects below, at and past the size where members are looked up through a
// hash table instead of a list merge alike: names in their first place with
// their last values, stored names first, objects merged at any depth.
TEST(DeepMergeTest, ObjectsOfAnySizeMergeAlike) {
  for (const std::size_t count :
       {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{40}}) {
    SCOPED_TRACE(count);
    const auto member = [](std::string_view prefix, std::size_t i, const std::string& value) {
      return "\"" + std::string(prefix) + std::to_string(i) + "\":" + value;
    };
    // Stored: "o", an object, and s0..s(count-1), with "o" and s0 given
    // again later; incoming: "o" twice (its last value counts) and i0..,
    // each given twice.
    std::string stored = "{" + member("o", 0, R"({"x":1,"k":{"a":1}})");
    std::string incoming = "{" + member("o", 0, R"({"y":2})");
    std::string expected = "{" + member("o", 0, R"({"x":1,"k":{"a":1,"b":2},"z":3})");
    for (std::size_t i = 0; i < count; ++i) {
      stored += "," + member("s", i, std::to_string(i));
      incoming += "," + member("i", i, "0") + "," + member("i", i, std::to_string(100 + i));
    }
    stored += "," + member("s", 0, "true") + "," + member("o", 0, R"({"x":1,"k":{"a":1}})") + "}";
    incoming += "," + member("o", 0, R"({"k":{"b":2},"z":3})") + "}";
    expected += "," + member("s", 0, "true");
    for (std::size_t i = 1; i < count; ++i) expected += "," + member("s", i, std::to_string(i));
    for (std::size_t i = 0; i < count; ++i) {
      expected += "," + member("i", i, std::to_string(100 + i));
    }
    expected += "}";
    const MergeResult result = deepMergeJson(stored, incoming);
    ASSERT_EQ(result.outcome, Outcome::kMerged);
    EXPECT_EQ(result.text, expected);
    // An object written out whole, over a value that is not one, keeps the
    // same rule.
    EXPECT_EQ(deepMergeJson(R"({"w":1})", R"({"w":)" + stored + "}").text,
              R"({"w":)" + deepMergeJson(stored, "{}").text + "}");
  }
}

}  // namespace
}  // namespace strivora::datastore
