// Reading an object member by member: a padded text is read straight from
// its bytes, any other through the parser's tree. Both ways must give the
// same members and the same errors for every text, the odd ones included.
#include "platform/base/json_members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strivora::platform {
namespace {

// Writes down what a reader hands over; a new start() begins afresh.
class Recorder final : public JsonMemberVisitor {
 public:
  void start(std::size_t members) override { events.assign(1, "start " + std::to_string(members)); }
  void member(std::string_view name, JsonKind kind, std::string_view text,
              std::string_view) override {
    events.push_back(std::string(name) + " " + std::string(kindName(kind)) + " " +
                     std::string(text));
  }
  std::vector<std::string> events;
};

std::vector<std::string> outcome(Result<void, JsonObjectError> read, Recorder& recorder) {
  if (read) return recorder.events;
  const JsonObjectError& error = read.error();
  return {error.found ? "found " + std::string(kindName(*error.found))
                      : "error " + error.parseError.debugDescription};
}

// Read where it lies: the capacity leaves the parser its padding.
std::vector<std::string> readPadded(std::string_view text) {
  std::string padded;
  padded.reserve(text.size() + 64);
  padded.assign(text);
  Recorder recorder;
  return outcome(readJsonObject(padded, recorder), recorder);
}

std::vector<std::string> readThroughTree(std::string_view text) {
  Recorder recorder;
  return outcome(readJsonObject(text, recorder), recorder);
}

TEST(JsonMembersTest, ReadingInPlaceAgreesWithTheTreeOnEveryText) {
  const std::string texts[] = {
      R"({"a":"1","b":null})",
      R"( { "a" : "1" , "b" : null } )",
      R"({})",
      R"({"k\u00e9y":"v\n\t\"\\\/\b\f\r"})",
      R"({"s":"\u00e9\u20ac\ud83d\ude00 raw é€😀"})",
      R"({"s":"\u0000"})",
      R"({"s":"\ud83d"})",
      R"({"s":"\ude00x"})",
      R"({"s":"\ud83d\u0041"})",
      R"({"s":"\u12"})",
      R"({"s":"\u12g4"})",
      R"({"s":"\x"})",
      "{\"s\":\"a\x01b\"}",
      R"({"a":"1","a":null,"b":"2","b":"3"})",
      R"({"a":"1","a":5})",
      R"({"a":1,"b":"x"})",
      R"({"a":{"b":"c"},"d":["e"],"f":true})",
      R"({"a":"1"} x)",
      R"({"a":"1"}{})",
      R"({"a":"1",})",
      R"({"a" "1"})",
      R"({"a":"1")",
      R"({"a":nul})",
      R"({"a":nullx})",
      R"({"a":null "b":null})",
      // Separators the in-place reader's parser passes over unchecked.
      R"({"a":"1":"2"}})",
      R"({"a":"1": }})",
      R"({"a":null:1}})",
      R"({"a":"1","b":"2":x}})",
      R"([])",
      R"("text")",
      R"(12)",
      R"()",
      R"(   )",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(readPadded(text), readThroughTree(text)) << text;
  }
}

TEST(JsonMembersTest, MembersComeInTheOrderOfTheText) {
  EXPECT_EQ(readPadded(R"({"z":"1","a":null,"m":"x\/y"})"),
            (std::vector<std::string>{"start 3", "z a text 1", "a null ", "m a text x/y"}));
}

}  // namespace
}  // namespace strivora::platform
