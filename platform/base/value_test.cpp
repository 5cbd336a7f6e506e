#include "platform/base/value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

// A source of "i" texts that counts how often it is asked to make elements.
class CountingSource final : public ListSource {
 public:
  CountingSource(std::size_t size, std::atomic<int>& made) : size_(size), made_(made) {}
  std::size_t size() const override { return size_; }
  Value element(std::size_t index) const override {
    ++made_;
    return list(std::to_string(index), nullptr);
  }
  void appendElementJson(std::string& out, std::size_t index,
                         const JsonDrainAt* /*drain*/) const override {
    out += "[\"" + std::to_string(index) + "\",null]";
  }

 private:
  std::size_t size_;
  std::atomic<int>& made_;
};

// A generated list is a list like any other to whoever looks into it, and
// makes its elements once, however many threads ask at the same time.
TEST(GeneratedListTest, IsAListMadeOnceWhenLookedInto) {
  std::atomic<int> made{0};
  const Value generated(
      std::make_shared<const GeneratedList>(std::make_unique<const CountingSource>(3, made)));
  const Value plain(list(list("0", nullptr), list("1", nullptr), list("2", nullptr)));
  EXPECT_TRUE(generated.isArray());
  EXPECT_EQ(made.load(), 0);
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] { EXPECT_EQ(generated.asArray().size(), 3u); });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(made.load(), 3);
  EXPECT_EQ(generated, plain);
  EXPECT_EQ(plain, generated);
  EXPECT_NE(generated, Value(list(list("0", nullptr))));
  EXPECT_NE(generated, Value("x"));
  Value copy = generated;
  EXPECT_EQ(copy.takeArray(), plain.asArray());
  EXPECT_EQ(generated.asArray().size(), 3u) << "taking from a generated list leaves it whole";
}

}  // namespace
}  // namespace strivora::platform
