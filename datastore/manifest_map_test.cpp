#include "datastore/manifest_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

namespace strivora::datastore {
namespace {

using Model = std::unordered_map<std::string, ManifestEntry>;

void expectSame(const ManifestMap& map, const Model& model) {
  ASSERT_EQ(map.size(), model.size());
  for (const auto& [key, entry] : model) {
    const auto found = map.find(key);
    ASSERT_NE(found, map.end()) << key;
    EXPECT_EQ(found->second, entry) << key;
  }
  std::size_t visited = 0;
  for (const auto& [key, entry] : map) {
    ASSERT_EQ(model.count(key), 1u) << key;
    ++visited;
  }
  EXPECT_EQ(visited, model.size());
}

// Random inserts, overwrites and erasures (by key and while iterating) against
// the standard map: the index must keep every key reachable through growth
// and the backward shifts of erasure, and iteration must see each entry once.
TEST(ManifestMapTest, AgreesWithTheStandardMap) {
  std::mt19937 random(7);
  ManifestMap map;
  Model model;
  for (int step = 0; step < 40000; ++step) {
    const std::string key = "k" + std::to_string(random() % 3000);
    switch (random() % 5) {
      case 0:
      case 1:
        map.insert_or_assign(key, "v" + std::to_string(step));
        model.insert_or_assign(key, "v" + std::to_string(step));
        break;
      case 2:
        map[key] = std::nullopt;
        model[key] = std::nullopt;
        break;
      case 3:
        EXPECT_EQ(map.erase(key), model.erase(key)) << key;
        break;
      default:
        EXPECT_EQ(map.count(key), model.count(key)) << key;
    }
    if (step % 10000 == 9999) {
      ASSERT_NO_FATAL_FAILURE(expectSame(map, model));
    }
  }
  // Erase every null entry while iterating, as a caller of erase() would.
  for (auto entry = map.begin(); entry != map.end();) {
    entry = entry->second ? entry + 1 : map.erase(entry);
  }
  std::erase_if(model, [](const auto& entry) { return !entry.second; });
  expectSame(map, model);
}

TEST(ManifestMapTest, EqualityIgnoresOrderAndTheLastDuplicateWins) {
  const ManifestMap map{{"a", "1"}, {"b", std::nullopt}, {"a", "2"}};
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map, (ManifestMap{{"b", std::nullopt}, {"a", "2"}}));
  EXPECT_NE(map, (ManifestMap{{"b", ""}, {"a", "2"}}));
  EXPECT_NE(map, (ManifestMap{{"a", "2"}}));
}

TEST(ManifestMapTest, ClearedMapWorksAgain) {
  ManifestMap map{{"a", "1"}};
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find("a"), map.end());
  EXPECT_TRUE(map.insert_or_assign("a", "2").second);
  EXPECT_EQ(map.find("a")->second, "2");
}

}  // namespace
}  // namespace strivora::datastore
