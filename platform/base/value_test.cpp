#include "platform/base/value.h"

#include <gtest/gtest.h>

namespace strivora::platform {
namespace {

TEST(ObjectTest, SetReplacesInPlaceAndAppendsNewNames) {
  Object object{{"a", 1}, {"b", 2}, {"a", 3}};
  object.set("c", 4);
  object.set("b", "two");
  std::vector<std::string> names;
  for (const auto& member : object) names.push_back(member.first);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(*object.find("a"), Value(3));
  EXPECT_EQ(*object.find("b"), Value("two"));
  EXPECT_EQ(object.find("missing"), nullptr);
}

TEST(ObjectTest, EqualityIgnoresMemberOrderButNotValues) {
  const Object ab{{"a", 1}, {"b", Array{true}}};
  EXPECT_EQ(ab, (Object{{"b", Array{true}}, {"a", 1}}));
  EXPECT_NE(ab, (Object{{"a", 1}, {"b", Array{false}}}));
  EXPECT_NE(ab, (Object{{"a", 1}}));
  EXPECT_NE(ab, (Object{{"a", 1}, {"c", Array{true}}}));
  EXPECT_NE(Value(Object{{"n", 1}}), Value(Object{{"n", 1.0}})) << "integer and real differ";
}

}  // namespace
}  // namespace strivora::platform
