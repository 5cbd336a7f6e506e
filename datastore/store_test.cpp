// The engine's typed answers: which item and key each error concerns, and the
// platform error behind it, as tools in the process read them.
#include "datastore/store.h"

#include <gtest/gtest.h>

#include "datastore/store_test_fixture.h"
#include "platform/fakes/failing_file_manager.h"

namespace strivora::datastore {
namespace {

using platform::FileOperation;

class StoreEngineTest : public testing::StoreTest {
 protected:
  // Reaches through the fixture's KeyValueStore to its engine, so the tests get StoreErrors and
  // ReadResult directly rather than an answer array.
  Store& engine() { return store().store(); }
};

TEST_F(StoreEngineTest, BatchErrorsNameTheirItemAndKeyInRequestOrder) {
  const std::string longValue(1500, 'x');
  // Aimed at "long" alone: its 1500 characters need a value file, while the short values do not.
  files_.failOn(FileOperation::kCreateFile, platform::outOfSpaceError(storeFolder() / "v"));
  const std::vector<EntryInput> entries = {
      {.key = "a", .value = "1"},          {.key = "", .value = "2"},
      {.key = std::nullopt, .value = "3"}, {.key = "long", .value = longValue},
      {.key = "b", .value = std::nullopt}, {.parts = 0},
  };
  // Item 0 succeeds and items 1 to 5 fail, so five errors come back and errors[i] belongs to item
  // i + 1.
  const StoreErrors errors = engine().write(entries);
  ASSERT_EQ(errors.size(), 5u);
  const std::pair<StoreErrorKind, std::size_t> expected[] = {
      {StoreErrorKind::kKeyEmpty, 1},         {StoreErrorKind::kKeyNotText, 2},
      {StoreErrorKind::kWriteValueFailed, 3}, {StoreErrorKind::kBadEntry, 4},
      {StoreErrorKind::kBadEntry, 5},
  };
  for (std::size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(errors[i].kind, expected[i].first) << i;
    EXPECT_EQ(errors[i].item, expected[i].second) << i;
  }
  EXPECT_EQ(errors[2].key, "long");
  ASSERT_TRUE(errors[2].platformError.has_value());
  EXPECT_EQ(errors[2].platformError->code, platform::kFileWriteOutOfSpace);
  // Failed items must not undo the good one, so "a" reads back as "1". Slots stay aligned with the
  // keys asked for: "long", whose write failed, and the key that is not text each give an empty
  // slot.
  const ReadResult read = engine().read(std::vector<KeyInput>{"a", "long", std::nullopt});
  ASSERT_TRUE(read.values.has_value());
  EXPECT_EQ(*read.values,
            (std::vector<std::optional<std::string>>{"1", std::nullopt, std::nullopt}));
}

TEST_F(StoreEngineTest, ASetupFailureIsTheWholeAnswerOfEveryOperation) {
  // Persistent, so that the later operations meet the failure as well as the first.
  files_.failOn(FileOperation::kCreateFolder, platform::outOfSpaceError(storeFolder()), 0,
                /*persistent=*/true);
  const ReadResult read = engine().read(std::vector<KeyInput>{"a"});
  EXPECT_FALSE(read.values.has_value());
  ASSERT_EQ(read.errors.size(), 1u);
  EXPECT_EQ(read.errors[0].kind, StoreErrorKind::kCreateFolderFailed);
  // No item index, because the failure concerns the whole request; for the same reason the two
  // keys removed below give one error, not two.
  EXPECT_FALSE(read.errors[0].item.has_value());
  const StoreErrors removed = engine().remove(std::vector<KeyInput>{"a", "b"});
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].kind, StoreErrorKind::kCreateFolderFailed);
  const KeyListResult listed = engine().listKeys();
  ASSERT_TRUE(listed.error.has_value());
  EXPECT_EQ(listed.error->kind, StoreErrorKind::kCreateFolderFailed);
}

TEST_F(StoreEngineTest, MergeReportsWhatIsWrongWithTheValues) {
  ASSERT_TRUE(engine()
                  .write(std::vector<EntryInput>{{.key = "list", .value = "[1]"},
                                                 {.key = "obj", .value = R"({"a":1})"}})
                  .empty());
  // Item 0 merges an object into a stored list, item 1 is not JSON and item 2 is sound. Items 1
  // and 2 share "obj", so this also checks that a failed merge does not block a later one for the
  // same key: {"a":1} becomes {"a":1,"b":{"c":3}}.
  const StoreErrors errors =
      engine().merge(std::vector<EntryInput>{{.key = "list", .value = R"({"b":2})"},
                                             {.key = "obj", .value = "{not json"},
                                             {.key = "obj", .value = R"({"b":{"c":3}})"}});
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].kind, StoreErrorKind::kMergeNotObjects);
  EXPECT_EQ(errors[0].key, "list");
  EXPECT_EQ(errors[1].kind, StoreErrorKind::kMergeInvalidJson);
  EXPECT_EQ(errors[1].item, 1u);
  const ReadResult read = engine().read(std::vector<KeyInput>{"obj"});
  EXPECT_EQ((*read.values)[0], R"({"a":1,"b":{"c":3}})");
}

}  // namespace
}  // namespace strivora::datastore
