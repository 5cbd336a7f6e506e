// The piecewise merge against the tree merge it stands in for: whatever it
// takes, it must merge byte for byte as the tree merge does, and it must take
// what the platform's writer writes.
#include "datastore/engine/compact_merge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "datastore/engine/deep_merge.h"
#include "platform/base/json.h"

namespace strivora::datastore {
namespace {

// What the tree merge makes of the pair, when the piecewise merge takes it.
void expectSameMerge(const std::string& stored, const std::string& incoming) {
  // A refusal passes silently here, since it only means the tree merge has to do the work. Callers
  // that care whether a pair is taken must check that themselves.
  const std::optional<std::string> piecewise = mergeCompactJson(stored, incoming);
  if (!piecewise) return;
  const MergeResult tree = deepMergeJsonTrees(stored, incoming);
  // Taking a pair the tree merge rejects is an error in itself. The assertion leaves only this
  // helper, before `tree.text` is compared, and the calling test goes on.
  ASSERT_EQ(tree.outcome, MergeResult::Outcome::kMerged) << stored << " <- " << incoming;
  EXPECT_EQ(*piecewise, tree.text) << stored << " <- " << incoming;
}

TEST(CompactMergeTest, TakesTheWritersFormAndLeavesEveryOtherToTheTree) {
  struct Case {
    const char* name;
    std::string stored;
    std::string incoming;
    bool taken;
  };
  // Several cases sit on either side of a limit. 999999999999999999 has 18 digits and is taken,
  // while 1000000000000000000 has 19 and is left to the tree. 0.001 is 5 characters, no longer
  // than 1e-03, so the fixed form stands; 0.0001 is 6 characters against the 5 of 1e-04, so it is
  // refused.
  const Case cases[] = {
      {"an app's record and a change of it",
       R"({"id":7,"kind":"run","km":5.25,"done":true,"tags":["a","b"],"at":null,"o":{"x":1}})",
       R"({"km":6.5,"o":{"y":[1,{"z":2}]},"new":"n"})", true},
      {"escapes as the writer writes them", R"({"t":"a\"b\\c\/d\n\u001f\u00e9"})", R"({})", false},
      {"the writer's escapes", "{\"t\":\"a\\\"b\\\\c\\/d\\n\\t\\u001f\x7f\"}", R"({"t\/":"\b"})",
       true},
      {"raw text past ASCII", "{\"t\":\"caf\xC3\xA9 \xF0\x9F\x8F\x83\"}", R"({"u":"\u0001"})",
       true},
      {"an escape the writer writes otherwise", R"({"t":"\u0041"})", "{}", false},
      {"a control character's long escape that has a short one", R"({"t":"\u000a"})", "{}", false},
      {"an escape in capitals", R"({"t":"\u001F"})", "{}", false},
      {"a raw forward slash", R"({"url":"a/b"})", "{}", false},
      {"white space", R"({"a": 1})", "{}", false},
      {"a repeated name", R"({"a":1,"b":2,"a":3})", "{}", false},
      {"a repeated name deep inside", R"({"a":{"b":1,"b":2}})", R"({"c":1})", false},
      {"integers", R"({"a":-12,"b":0,"c":999999999999999999})", R"({"d":-1})", true},
      {"minus zero", R"({"a":-0})", "{}", false},
      {"an integer of 19 digits", R"({"a":1000000000000000000})", "{}", false},
      {"doubles in their shortest form", R"({"a":0.001,"b":-2.5,"c":1e-07,"d":1.5e+300})",
       R"({"e":123456.789})", true},
      {"doubles written otherwise", R"({"a":1.50})", "{}", false},
      {"a fraction of 17 digits that is the shortest", R"({"a":0.30000000000000004})", "{}", true},
      {"a fraction of 17 digits that is not", R"({"a":0.10000000000000001})", "{}", false},
      {"a double written as an integer would be", R"({"a":1.0})", "{}", false},
      {"a short fraction the writer writes in scientific form", R"({"a":0.0001})", "{}", false},
      {"an exponent in capitals", R"({"a":1E2})", "{}", false},
      {"a number past the double's range", R"({"a":1e400})", "{}", false},
      {"not objects", "[1]", "{}", false},
      {"an empty list over an object", "{}", "[]", false},
      {"not JSON", R"({"a":1)", "{}", false},
      {"something after the object", R"({"a":1}x)", "{}", false},
      {"invalid UTF-8", "{\"a\":\"\xC3\"}", "{}", false},
      {"empty objects", "{}", "{}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mergeCompactJson(c.stored, c.incoming).has_value(), c.taken);
    // For the pairs that are taken, this also checks the merged text, which the expectation above
    // does not look at.
    expectSameMerge(c.stored, c.incoming);
  }
}

// Random values, written by the platform's writer or by hand in forms it
// does not write.
class RandomJson {
 public:
  explicit RandomJson(std::uint32_t seed) : random_(seed) {}

  // Past depth 3 only the four plain kinds are drawn, which ends the recursion. Starting from
  // `object(0)`, objects and lists nest at most five deep, far below the depth at which the
  // piecewise merge gives up.
  platform::Value value(int depth) {
    switch (pick(depth > 3 ? 4 : 6)) {
      case 0:
        return platform::Value(text());
      case 1:
        // Moves the generator's 32-bit output into the signed range from -2147483648 to
        // 2147483647, at most 10 digits and so within the piecewise merge's limit for plain
        // integers.
        return platform::Value(static_cast<std::int64_t>(random_()) - (std::int64_t{1} << 31));
      case 2:
        return platform::Value(number());
      case 3:
        return pick(3) == 0 ? platform::Value() : platform::Value(pick(2) == 0);
      case 4: {
        platform::Array list;
        for (int i = pick(4); i > 0; --i) list.push_back(value(depth + 1));
        return platform::Value(std::move(list));
      }
      default:
        return platform::Value(object(depth + 1));
    }
  }

  platform::Object object(int depth) {
    platform::Object object;
    // At most five members, with names from a pool of seven, so two random objects often share
    // names and the replacing and recursing branches both get exercised.
    for (int i = pick(6); i > 0; --i) object.set(name(), value(depth));
    return object;
  }

  // `written` with some of its pieces written as the writer does not.
  std::string roughen(std::string written) {
    // Some rewrites keep the text valid JSON, such as a space after a colon; others can break it,
    // such as 1 becoming 01. Either is fine for `expectSameMerge`, which demands agreement only on
    // what the piecewise merge takes.
    static const std::vector<std::pair<std::string, std::string>> rewrites = {
        {":", ": "},
        {",", " ,"},
        {"\\/", "/"},
        {"\\n", "\\u000a"},
        {"e+", "E+"},
        {".5", ".50"},
        {"\"a\"", "\"\\u0061\""},
        {"1", "01"},
        {"0", "-0"},
        {"5", "5.0"},
        {"}", ",\"a\":1}"},
        {"\\u001", "\\u001F"}};
    for (int i = pick(3); i > 0; --i) {
      const auto& [from, to] = rewrites[pick(static_cast<int>(rewrites.size()))];
      // The search starts at a random position, so later occurrences get changed as well as the
      // first. When none follows, that round changes nothing. The text must not be empty, as
      // `pick` divides by its argument.
      const std::size_t at = written.find(from, pick(static_cast<int>(written.size())));
      if (at != std::string::npos) written.replace(at, from.size(), to);
    }
    return written;
  }

 private:
  // Gives 0 up to `below` - 1; `below` must be positive.
  int pick(int below) { return static_cast<int>(random_() % static_cast<unsigned>(below)); }

  std::string name() {
    static const char* const names[] = {"a", "b", "c", "id", "more", "t/u", "\xC3\xA9"};
    return names[pick(7)];
  }

  std::string text() {
    // Mixes pieces the writer has to escape (slash, quote, backslash, newline, \x01) with ones it
    // copies as they are, among them \x7f and a two-byte UTF-8 character.
    static const char* const pieces[] = {
        "x", "/", "\"", "\\", "\n", "\x01", "\x7f", "\xC3\xA9", "2026-12-14T07:30:00Z", " "};
    std::string text;
    for (int i = pick(5); i > 0; --i) text += pieces[pick(10)];
    return text;
  }

  // Doubles of every length of digits, and at every scale.
  double number() {
    // Up to 17 significant digits, as many as a double can need to be read back exactly.
    const int digits = 1 + pick(17);
    std::string text = pick(2) == 0 ? "-" : "";
    text += static_cast<char>('1' + pick(9));
    if (digits > 1) text += '.';
    for (int i = 1; i < digits; ++i) text += static_cast<char>('0' + pick(10));
    // The exponent runs from -25 to 17, or from 255 to 297 about one time in twenty. Even 9.99e297
    // is within a double's range, so `std::stod` does not throw.
    text += "e" + std::to_string(pick(43) - 25 + (pick(20) == 0 ? 280 : 0));
    return std::stod(text);
  }

  std::mt19937 random_;
};

TEST(CompactMergeTest, MergesAsTheTreeMergesWhateverItTakes) {
  RandomJson random(20261219);
  for (int i = 0; i < 4000; ++i) {
    const std::string stored = platform::toJson(platform::Value(random.object(0)));
    const std::string incoming = platform::toJson(platform::Value(random.object(0)));
    SCOPED_TRACE(stored + " <- " + incoming);
    // The writer's own texts are always taken.
    ASSERT_TRUE(mergeCompactJson(stored, incoming).has_value());
    expectSameMerge(stored, incoming);
    // Only one side is roughened at a time, so the other stays in the writer's form and cannot be
    // the cause of a refusal.
    expectSameMerge(random.roughen(stored), incoming);
    expectSameMerge(stored, random.roughen(incoming));
  }
}

// Numbers written with a fraction, of every length and scale, some the
// shortest form of their double and most not.
TEST(CompactMergeTest, TakesANumberOnlyInTheWritersForm) {
  std::mt19937 random(1219);
  const auto digits = [&random](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  for (int i = 0; i < 20000; ++i) {
    const int whole = static_cast<int>(random() % 8);
    std::string token = random() % 2 ? "-" : "";
    // `whole` is the number of digits before the point, with 0 standing for a lone "0"; a longer
    // whole part never starts with 0, which JSON forbids.
    token += whole == 0 ? "0" : std::to_string(1 + random() % 9) + digits(whole - 1);
    // A quarter of the tokens may get up to 11 zeros after the point, then 1 to 17 random digits
    // follow. With `whole` 3, two zeros and two digits, a token could be 472.0051. The lengths
    // fall on both sides of 15 significant digits, where the reader's shortcut for fractions stops
    // applying.
    token += "." + std::string(random() % 4 == 0 ? random() % 12 : 0, '0') +
             digits(1 + static_cast<int>(random() % 17));
    SCOPED_TRACE(token);
    // The incoming object names another member, so the piecewise merge copies the token unchanged
    // while the tree merge writes it anew from its value. A token wrongly taken, such as 0.50,
    // would show up as a difference between the texts.
    expectSameMerge(R"({"n":)" + token + "}", R"({"m":1})");
  }
}

}  // namespace
}  // namespace strivora::datastore
