#include "platform/base/json_on_demand.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/base/json.h"
#include "platform/base/json_exact.h"
#include "platform/base/text_pair_list.h"

namespace strivora::platform {
namespace {

using namespace std::string_literals;

// `text` in memory that stays readable past its end, as the reader needs.
std::string padded(std::string_view text) {
  std::string copy;
  copy.reserve(text.size() + kJsonPadding);
  copy.assign(text);
  return copy;
}

// What the reader answers for `text` must be exactly what the tree parser
// answers: the same value (doubles to the bit, integers as integers) and
// the same member text. Answers whether the reader took the text.
bool agreesWithTheTreeParser(std::string_view text) {
  const std::string copy = padded(text);
  JsonMemberText member{.name = "id"};
  const std::optional<Value> read = readJsonOnDemand(copy, &member);
  if (!read) return false;
  const ParsedJson tree = parseJson(text);
  EXPECT_TRUE(tree.ok()) << "taken, but the tree parser refuses: " << text;
  if (!tree.ok()) return true;
  EXPECT_EQ(*read, tree.value()) << text;
  EXPECT_EQ(toJson(*read), toJson(tree.value())) << text;
  EXPECT_EQ(member.text, topLevelMemberText(text, "id")) << text;
  return true;
}

// A damaged text: the tree parser refuses it, and so must the reader.
void expectBothRefuse(const std::string& text) {
  EXPECT_FALSE(parseJson(text).ok());
  EXPECT_FALSE(agreesWithTheTreeParser(text));
}

// The common case is taken: objects and lists of every kind of value.
TEST(JsonOnDemandTest, ReadsObjectsAndListsAsTheTreeParserDoes) {
  const std::string texts[] = {
      R"({})",
      R"([])",
      R"({"id":7,"module":"KeyValueStore","method":"write","args":[[["k","v"]]]})",
      R"(  {"id" : "seven" , "a" : [ 1 , -2 , 3.5 , true , false , null ] }  )",
      "{\"id\":-0,\"x\":1}\n",
      R"({"id":1e2,"n":[0,-0,-0.0,1E-5,123456789012,9223372036854775807,-9223372036854775808]})",
      R"({"big":9223372036854775808,"bigger":18446744073709551615,"small":5e-324})",
      R"({"d":1.7976931348623157e308,"e":2.2250738585072014e-308,"f":0.1,"g":-1.5e+10})",
      // Fractions with more digits than 64 bits hold, rounded as the tree parser rounds them.
      R"([0.19223372036854775808,-0.2233772032036854775808,0.92233720368547758085808e-3])",
      R"({"id":null,"id":true})",  // the last id counts
      R"({"a":1,"b":2,"a":3})",    // first place, last value
      R"({"\u0069d":"escaped name","s":"\u00e9\ud83d\ude00\n\t\"\\\/"})",
      R"({"nested":{"deep":[{"x":[[[]]]},{}]},"empty":"","list":[[],{}]})",
      R"([{"id":1},"text",2,[3]])",
      "{\"utf8\":\"ünï ✓ 😀\",\"id\":\"\xc3\xa9\"}",
  };
  for (const std::string& text : texts) {
    EXPECT_TRUE(agreesWithTheTreeParser(text)) << "not taken: " << text;
  }
  // Objects of many members, some repeated: names are then found by hashing.
  std::string many = "{";
  for (int i = 0; i < 100; ++i)
    many += "\"m" + std::to_string(i % 40) + "\":" + std::to_string(i) + ",";
  many += "\"id\":\"last\"}";
  EXPECT_TRUE(agreesWithTheTreeParser(many));
  // A string long enough to be unescaped straight into its own.
  std::string longText = R"({"id":1,"v":")";
  for (int i = 0; i < 1000; ++i) longText += R"({\"k\":\"v\\\\\"},)";
  longText += "\"}";
  EXPECT_TRUE(agreesWithTheTreeParser(longText));
}

// The first list inside the list that `text` holds, or inside its member
// "args": read as the tree parser reads it (which is checked first), and
// written out as JSON the same as the tree parser's list.
Value firstInnerList(const std::string& text) {
  EXPECT_TRUE(agreesWithTheTreeParser(text));
  const std::string copy = padded(text);
  const std::optional<Value> read = readJsonOnDemand(copy);
  if (!read) {
    ADD_FAILURE() << "not taken";
    return Value();
  }
  const Value& list = read->isObject() ? *read->asObject().find("args") : *read;
  const Value inner = list.asArray().at(0);
  EXPECT_EQ(Value(Value(inner).takeArray()), parseJson(toJson(inner)).value());
  return inner;
}

// A list of many texts is read as texts side by side (TextList); one that
// holds anything else, or only a few texts, as values. Either way it is what
// the tree parser reads, written out and looked into alike.
TEST(JsonOnDemandTest, ListsOfManyTextsAreReadAsTexts) {
  auto texts = [](int count, std::string_view tail = "") {
    std::string list = "[";
    for (int i = 0; i < count; ++i) {
      list += i % 3 == 0 ? R"("k\u00e9\"\\\n)" + std::to_string(i) + "\"," : "\"\",";
    }
    list += std::string(tail);
    if (list.back() == ',') list.pop_back();
    return list + "]";
  };
  auto spaced = [](const std::string& list) {
    std::string out;
    for (const char c : list) out += c == ',' ? std::string(" \t,\r\n ") : std::string(1, c);
    return out;
  };
  struct Case {
    std::string text;
    bool asTexts;  // whether the first list inside is a TextList
  };
  const Case cases[] = {
      {"[" + texts(17) + "]", true},
      {"[" + texts(16) + "]", false},
      {"[" + texts(40, "7") + "]", false},   // a number after the texts
      {"[" + texts(40, "[]") + "]", false},  // a list after the texts
      {"[[7," + texts(40).substr(1) + "]", false},
      {R"({"id":1,"args":[)" + texts(20) + "," + texts(3) + "]}", true},
      {"[" + texts(1000) + "]", true},
      // White space wherever JSON allows it, and members after the list.
      {"{\"args\":[ " + spaced(texts(30)) + " ] ,\n\"more\": [\"x\"] }", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text.substr(0, 60));
    const Value inner = firstInnerList(test.text);
    EXPECT_EQ(inner.textList() != nullptr, test.asTexts);
    const Value tree = parseJson(toJson(inner)).value();
    if (const TextList* list = inner.textList()) {
      ASSERT_EQ(list->size(), tree.asArray().size());
      for (std::size_t i = 0; i < list->size(); ++i) {
        EXPECT_EQ(list->text(i), tree.asArray()[i].asString());
      }
    }
  }
  // Faults past the first texts, where the list is read from its text: the
  // tree parser refuses each, and so the reader must not take any.
  const std::string faults[] = {
      R"("bad \x escape")", "\"raw \x01 control\"", R"("\ud800")", R"("a" "b")", R"("a",)",
      R"("unclosed)",
  };
  for (const std::string& fault : faults) {
    SCOPED_TRACE(fault);
    expectBothRefuse("[" + texts(30, fault + ",") + "]");
  }
}

// A list of many two-text lists (a Write's entries) is read as pairs side by
// side (TextPairList), and keeps each second text's written form when it is
// written exactly as our writer writes it; any other list, as values. Either
// way it is what the tree parser reads, written out and looked into alike.
TEST(JsonOnDemandTest, ListsOfManyTextPairsAreReadAsPairs) {
  // Second texts of every kind of writing: plain, escaped as our writer
  // escapes, escaped otherwise (\u00e9 for a letter our writer leaves raw,
  // a raw forward slash our writer escapes), and empty.
  const std::string seconds[] = {
      R"(plain)", R"({\"id\":7,\"t\":\"a\\\\b\"})", R"(caf\u00e9)", R"(a/b)", R"(x\/y\n\u001f)", "",
  };
  // `gap` goes wherever JSON allows white space between the list's tokens.
  auto pairs = [&seconds](int count, std::string_view tail = "", std::string_view gap = "") {
    const std::string g(gap);
    std::string list = "[" + g;
    for (int i = 0; i < count; ++i) {
      list += "[" + g + "\"k\\\"" + std::to_string(i) + "\"" + g + "," + g + "\"" +
              seconds[i % std::size(seconds)] + "\"" + g + "]" + g + "," + g;
    }
    list += std::string(tail);
    while (!list.empty() && (list.back() == ',' || gap.find(list.back()) != gap.npos)) {
      list.pop_back();
    }
    return list + g + "]";
  };
  struct Case {
    std::string text;
    bool asPairs;  // whether the first list inside is a TextPairList
  };
  const Case cases[] = {
      {"[" + pairs(17) + "]", true},
      {"[" + pairs(16) + "]", false},
      {"[" + pairs(40, "7") + "]", false},                 // a number after the pairs
      {"[" + pairs(40, R"(["a","b","c"])") + "]", false},  // three texts
      {"[" + pairs(40, R"(["a",1])") + "]", false},        // a number in a pair
      {"[" + pairs(40, R"(["a"])") + "]", false},          // one text
      {"[" + pairs(40, R"(["a",["b"]])") + "]", false},    // a list in a pair
      {"[[[\"a\",\"b\",\"c\"]," + pairs(40).substr(1) + "]", false},
      {R"({"id":1,"args":[)" + pairs(20) + "," + pairs(3) + "]}", true},
      {"[" + pairs(1000) + "]", true},
      {"{\"args\":[ " + pairs(30, "", " \t\r\n ") + " ] ,\n\"more\": [[\"x\",\"y\"]] }", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text.substr(0, 60));
    const Value inner = firstInnerList(test.text);
    const TextPairList* pairList = textPairList(inner);
    EXPECT_EQ(pairList != nullptr, test.asPairs);
    const Value tree = parseJson(toJson(inner)).value();
    if (!pairList) continue;
    ASSERT_EQ(pairList->size(), tree.asArray().size());
    for (std::size_t i = 0; i < pairList->size(); ++i) {
      SCOPED_TRACE(i);
      const Array& pair = tree.asArray()[i].asArray();
      EXPECT_EQ(pairList->first(i), pair[0].asString());
      EXPECT_EQ(pairList->secondText(i), pair[1].asString());
      // Past the first pairs (read as values), a text written as our writer
      // writes it keeps what was read, quotes left out; no other one does.
      // One with escapes keeps only that, unescaped when asked for.
      const std::string& asRead = seconds[i % std::size(seconds)];
      const bool ours = "\"" + asRead + "\"" == toJson(pair[1]);
      const std::optional<std::string_view> written = pairList->secondWritten(i);
      EXPECT_EQ(written.has_value(), i >= 16 && ours);
      if (written) {
        EXPECT_EQ(*written, asRead);
      }
      const bool escaped = asRead.find('\\') != std::string::npos;
      EXPECT_EQ(pairList->second(i).has_value(), !(i >= 16 && ours && escaped));
    }
  }
  // Faults past the first pairs, where the list is read from its text: the
  // tree parser refuses each, and so the reader must not take any.
  const std::string faults[] = {
      R"(["bad \x escape","v"])",
      "[\"k\",\"raw \x01 control\"]",
      R"(["k","\ud800"])",
      R"(["a" "b"])",
      R"(["a","b",])",
      R"(["a","b"] ["c","d"])",
      R"(["a","unclosed])",
      R"(["a","b")",
  };
  for (const std::string& fault : faults) {
    SCOPED_TRACE(fault);
    expectBothRefuse("[" + pairs(30, fault + ",") + "]");
  }
}

// A short list of pairs (a Write's one entry) is a list of text pairs only
// when every second text is written as our writer writes it and fits a
// written form: then each keeps what was read.
TEST(JsonOnDemandTest, AShortListOfPairsWrittenAsOurWriterWritesKeepsItsWrittenForms) {
  // Escaped, so that its written form is not the text itself.
  const std::string longText = "\\n" + std::string(kWrittenFormLimit, 'x');
  struct Case {
    const char* name;
    std::string list;
    bool asPairs;
  };
  const Case cases[] = {
      {"one entry", R"([["k","{\"id\":7,\"t\":\"a\\\\b\/c\"}"]])", true},
      {"two entries, with white space", "[ [ \"a\" , \"x\\ny\" ] ,\n[\"b\",\"\"] ]", true},
      {"a value our writer writes otherwise", R"([["a","x"],["b","caf\u00e9"]])", false},
      {"a raw forward slash", R"([["a","a/b"]])", false},
      {"an escaped value past the written forms' limit", "[[\"a\",\"" + longText + "\"]]", false},
      {"a long value without escapes, its own written form",
       "[[\"a\",\"" + std::string(2 * kWrittenFormLimit, 'x') + "\"]]", true},
      {"one text", R"([["a"]])", false},
      {"a number", R"([["a",1]])", false},
      {"a list after the pairs", R"([["a","b"],[1]])", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Value inner = firstInnerList(R"({"id":1,"args":[)" + test.list + "]}");
    const TextPairList* pairList = textPairList(inner);
    EXPECT_EQ(pairList != nullptr, test.asPairs);
    if (!pairList) continue;
    const Value tree = parseJson(toJson(inner)).value();
    for (std::size_t i = 0; i < pairList->size(); ++i) {
      const std::string second = tree.asArray()[i].asArray()[1].asString();
      EXPECT_EQ(pairList->secondText(i), second);
      const std::string written = toJson(Value(second));
      ASSERT_TRUE(pairList->secondWritten(i).has_value());
      EXPECT_EQ(*pairList->secondWritten(i), written.substr(1, written.size() - 2));
    }
  }
  // Faults in a short list: the tree parser refuses each, and so must the
  // reader.
  for (const char* fault :
       {R"([["bad \x escape","v"]])", "[[\"k\",\"raw \x01 control\"]]", R"([["k","\ud800"]])",
        R"([["a","b",]])", R"([["a","b"] ["c","d"]])", R"([["a","b"])"}) {
    SCOPED_TRACE(fault);
    expectBothRefuse(R"({"id":1,"args":[)" + std::string(fault) + "]}");
  }
}

// What it does not take, the tree parser decides; nothing it takes is
// something the tree parser refuses.
TEST(JsonOnDemandTest, LeavesEverythingElseToTheTreeParser) {
  const std::string texts[] = {
      "",
      "   ",
      "1",
      R"("text")",
      "null",
      R"({"a":1)",
      R"({"a":1}})",
      R"({"a":1} x)",
      R"({"a":1}{})",
      R"([1,2]])",
      R"([1 2])",
      R"([1,])",
      R"([,1])",
      R"({"a":1,})",
      R"({"a" 1})",
      R"({"a":1 "b":2})",
      R"({1:2})",
      R"({"a":[1,2}})",
      R"({"a":{"b":1]})",
      R"({"a":tru})",
      R"({"a":truex})",
      R"({"a":nul})",
      R"({"a":nulll})",
      R"({"a":01})",
      R"({"a":-})",
      R"({"a":1.})",
      R"({"a":.5})",
      R"({"a":+1})",
      R"({"a":1e})",
      R"({"a":1e400})",
      R"({"a":-1e400})",
      R"({"a":1e-400})",
      R"({"a":123456789012345678901234567890})",
      R"({"a":NaN})",
      R"({"a":"\x"})",
      R"({"a":"\ud800"})",
      R"({"a":"\udc00\ud800"})",
      R"({"\ud800":1})",
      "{\"a\":\"tab\there\"}",
      "{\"a\":\"\xff\"}",
      "{\"a\xc3\":1}",
      R"({"a":"unclosed})",
      R"({"id":{"nested":1},"x":2})",  // an id that is not a scalar
      R"({"id":[1],"x":2})",
      std::string(1100, '[') + std::string(1100, ']'),
      "{\"a\":1}\0"s,
  };
  for (const std::string& text : texts) agreesWithTheTreeParser(text);
}

// Texts one edit away from valid requests: whatever the reader takes, the
// tree parser reads the same way.
TEST(JsonOnDemandTest, AgreesWithTheTreeParserOnDamagedTexts) {
  const std::string seeds[] = {
      R"({"id":12,"module":"KeyValueStore","method":"merge","args":[[["k","{\"a\":[1,2.5,null]}"]]]})",
      R"({"id":"x","openURL":"fb123://a?b=c","options":{"sourceApplication":"com.x","n":-0.0}})",
      R"([{"a":true,"b":false,"c":null,"\u0041":"\u00e9"},[1e5,-3,"s\n"]])",
      R"({"id":3,"module":"KeyValueStore","method":"read","args":[["a","b\"","c","\u00e9","e",)"
      R"("f","g","h","i\\","j","k","l","m","n","o","p","q","r"]]})",
  };
  const std::string inserts = "{}[]\",:\\ 0-.eEtfnu\n\x01\xc3";
  std::mt19937 random(7);
  std::size_t taken = 0;
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 3000; ++round) {
      std::string text = seed;
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, inserts[random() % inserts.size()]);
          break;
        default:
          text[at] = inserts[random() % inserts.size()];
          break;
      }
      if (agreesWithTheTreeParser(text)) ++taken;
    }
  }
  // Many edits leave valid JSON (a digit or a letter inside a string).
  EXPECT_GT(taken, 0u);
}

}  // namespace
}  // namespace strivora::platform
