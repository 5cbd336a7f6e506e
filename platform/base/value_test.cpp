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
  const Object ab{{"a", 1}, {"b", list(true)}};
  EXPECT_EQ(ab, (Object{{"b", list(true)}, {"a", 1}}));
  EXPECT_NE(ab, (Object{{"a", 1}, {"b", list(false)}}));
  EXPECT_NE(ab, (Object{{"a", 1}}));
  EXPECT_NE(ab, (Object{{"a", 1}, {"c", list(true)}}));
  EXPECT_NE(Value(Object{{"n", 1}}), Value(Object{{"n", 1.0}})) << "integer and real differ";
}

// Every argument is one element, lists included, whether it is a temporary
// or a named list: a single list inside is never taken for a copy.
TEST(ListTest, EveryArgumentIsOneElementAndListsNest) {
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(list(nullptr, true, 1, 2.5, "x", Object{}),
            (Array{Value(), Value(true), Value(1), Value(2.5), Value("x"), Value(Object{})}));

  const Array entry = list("k", "v");
  const Array entries = list(entry);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], Value(entry));

  const Array nested = list(list(list("k", "v")));
  ASSERT_EQ(nested.size(), 1u);
  ASSERT_EQ(nested[0].asArray().size(), 1u);
  EXPECT_EQ(nested[0].asArray()[0], Value(entry));

  Array moved = list("a", "b");
  const Array holding = list(std::move(moved));
  ASSERT_EQ(holding.size(), 1u);
  EXPECT_EQ(holding[0], Value(list("a", "b")));
}

}  // namespace
}  // namespace strivora::platform
