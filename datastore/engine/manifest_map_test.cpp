#include "datastore/engine/manifest_map.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>

#include "datastore/engine/manifest.h"
#include "platform/base/json.h"
#include "tests/support/manifest_by_hand.h"

namespace strivora::datastore {
namespace {

// The standard algorithms may step it with i++ as well as ++i.
static_assert(std::forward_iterator<ManifestMap::const_iterator>);

using Model = std::unordered_map<std::string, ManifestEntry>;

void expectSame(const ManifestMap& map, const Model& model) {
  ASSERT_EQ(map.size(), model.size());
  for (const auto& [key, entry] : model) {
    const auto found = map.find(key);
    ASSERT_NE(found, map.end()) << key;
    EXPECT_EQ(found->second, entry) << key;
    EXPECT_EQ(map.holdsText(found), entry.has_value()) << key;
  }
  std::size_t visited = 0;
  for (const auto& [key, entry] : map) {
    ASSERT_EQ(model.count(std::string(key)), 1u) << key;
    ++visited;
  }
  EXPECT_EQ(visited, model.size());
}

// The maps the tests below run on: as a store has it, and ones that keep
// every member, or all but the shortest, as they keep a member too long for
// the sizes of their entries (4 GB and more, too much to make in a test).
struct MapKind {
  const char* name;
  std::size_t longFrom;
};
const MapKind kMapKinds[] = {
    {"Compact", std::numeric_limits<std::size_t>::max()},
    {"AllLong", 0},
    {"SomeLong", 12},
};

void PrintTo(const MapKind& kind, std::ostream* out) { *out << kind.name; }

class ManifestMapKindTest : public testing::TestWithParam<MapKind> {
 protected:
  static ManifestMap makeMap() { return ManifestMap::withLongMembersFrom(GetParam().longFrom); }
};

INSTANTIATE_TEST_SUITE_P(Kinds, ManifestMapKindTest, testing::ValuesIn(kMapKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Random inserts, overwrites and erasures (by key and while iterating) against
// the standard map: the index must keep every key reachable through growth
// and the backward shifts of erasure, and iteration must see each entry once.
// Some keys have escapes, which the map keeps unescaped apart from the member.
TEST_P(ManifestMapKindTest, AgreesWithTheStandardMap) {
  std::mt19937 random(7);
  ManifestMap map = makeMap();
  Model model;
  for (int step = 0; step < 40000; ++step) {
    const std::string key = (random() % 4 == 0 ? "e\\\"\n" : "k") + std::to_string(random() % 3000);
    switch (random() % 5) {
      case 0:
        map.insert_or_assign(key, "v" + std::to_string(step));
        model.insert_or_assign(key, "v" + std::to_string(step));
        break;
      case 1:  // set in place when the key is there
        if (const auto found = map.find(key); found != map.end()) {
          map.assign(found, step % 2 ? std::optional<std::string>("w" + std::to_string(step))
                                     : std::nullopt);
          model[key] = step % 2 ? ManifestEntry("w" + std::to_string(step)) : std::nullopt;
        }
        break;
      case 2:
        map.insert_or_assign(key, std::nullopt);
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

// Entries are kept as their written members, in chunks of text that are
// compacted once overwritten text outweighs the rest: after heavy churn of
// long values under keys that need escapes, every key must still find its
// own latest text, and the joined members must be what the writer writes.
TEST_P(ManifestMapKindTest, KeepsWrittenTextThroughChurnAndCompaction) {
  ManifestMap map = makeMap();
  Model model;
  for (int step = 0; step < 6000; ++step) {
    const std::string key = "k\\/\"" + std::to_string(step % 50);
    std::string value = std::string(500 + step % 7, "ab/\"\n"[step % 5]);
    const auto found = map.find(key);
    const auto other = map.find("k\\/\"" + std::to_string((step + 1) % 50));
    if (found == map.end() || step % 3 == 0) {
      map.insert_or_assign(key, value);
    } else if (step % 3 == 1 || other == map.end() || !other->second ||
               other->second.escaped() != *other->second) {
      map.assign(found, value);  // the key's written form is copied from its member
    } else {
      // A view of the map's own text: another key's value, which has no escapes.
      const std::string_view own = other->second.escaped();
      value = own;
      map.assign(found, own);
    }
    model.insert_or_assign(key, value);
    if (step % 13 == 0) {
      map.erase(key);
      model.erase(key);
    }
  }
  expectSame(map, model);
  const std::string expected = writtenByHand(map);
  EXPECT_EQ(serializeManifest(map), expected);
  std::string staging;
  std::vector<std::string_view> pieces;
  map.writePieces(staging, pieces);
  std::string joined;
  for (const std::string_view piece : pieces) joined += piece;
  EXPECT_EQ(joined, expected);
}

// A manifest read from its file is written back as long views of the map's
// text around what changed, and the pieces always join into the whole text.
TEST(ManifestMapTest, WritesLongUnchangedRunsAsViewsOfTheirText) {
  std::string file = "{";
  for (int i = 0; i < 3000; ++i) {
    if (i > 0) file += ',';
    file += "\"key" + std::to_string(i) + "\":\"" + std::string(40, 'v') + "\"";
  }
  file += '}';
  ManifestMap map = parseManifest(file).value();
  map.insert_or_assign("key1500", "changed");
  map.erase("key10");  // the last entry moves into its place
  map.insert_or_assign("new", std::nullopt);
  std::string staging;
  std::vector<std::string_view> pieces;
  map.writePieces(staging, pieces);
  std::string joined;
  std::size_t direct = 0;
  for (const std::string_view piece : pieces) {
    joined += piece;
    const bool inStaging =
        piece.data() >= staging.data() && piece.data() < staging.data() + staging.size();
    if (!inStaging) direct += piece.size();
  }
  EXPECT_EQ(joined, writtenByHand(map));
  EXPECT_LT(pieces.size(), 12u);
  EXPECT_GT(direct, file.size() * 9 / 10);
}

// Members read from a manifest text, whatever their keys: a key with escapes
// must be found, written back as it was, and survive changes around it and
// compaction.
TEST(ManifestMapTest, TakesMembersOfAReadTextWhateverTheirKeys) {
  Model model;
  auto text = std::make_shared<std::string>("{");
  std::vector<std::string> keys;
  for (int i = 0; i < 400; ++i) {
    std::string key = (i % 5 == 0 ? "q\"\\" : "key") + std::to_string(i);
    std::optional<std::string> value;
    if (i % 7 != 0) value = std::string(i % 40, "v\n"[i % 2]);
    if (i > 0) *text += ',';
    platform::appendJsonString(*text, key);
    *text += ':';
    if (value) {
      platform::appendJsonString(*text, *value);
    } else {
      *text += "null";
    }
    model.insert_or_assign(key, value);
    keys.push_back(std::move(key));
  }
  *text += '}';
  ManifestMap map = parseManifest(*text).value();
  ASSERT_NO_FATAL_FAILURE(expectSame(map, model));
  EXPECT_EQ(serializeManifest(map), *text);
  for (int round = 0; round < 30; ++round) {  // enough rewriting to compact
    for (std::size_t i = round % 3; i < keys.size(); i += 3) {
      const std::string value(200, 'a' + round % 26);
      const auto found = map.find(keys[i]);
      if (found == map.end()) continue;  // erased in a round before
      map.assign(found, value);
      model[keys[i]] = value;
    }
    map.erase(keys[round]);
    model.erase(keys[round]);
  }
  ASSERT_NO_FATAL_FAILURE(expectSame(map, model));
  std::string staging;
  std::vector<std::string_view> pieces;
  map.writePieces(staging, pieces);
  std::string joined;
  for (const std::string_view piece : pieces) joined += piece;
  EXPECT_EQ(joined, writtenByHand(map));
  EXPECT_EQ(parseManifest(joined).value(), map);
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
