// The engine's typed answers: which item and key each error concerns, and the
// platform error behind it, as tools in the process read them.
#include "datastore/engine/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "datastore/engine/value_file_name.h"
#include "platform/fakes/failing_file_manager.h"
#include "tests/support/store_test_fixture.h"

namespace strivora::datastore {
namespace {

using platform::FileOperation;

class StoreEngineTest : public testing::StoreTest {
 protected:
  Store& engine() { return store().store(); }
};

TEST_F(StoreEngineTest, BatchErrorsNameTheirItemAndKeyInRequestOrder) {
  const std::string longValue(1500, 'x');
  files_.failOn(FileOperation::kCreateFile, platform::outOfSpaceError(storeFolder() / "v"));
  const std::vector<EntryInput> entries = {
      {.key = "a", .value = "1"},          {.key = "", .value = "2"},
      {.key = std::nullopt, .value = "3"}, {.key = "long", .value = longValue},
      {.key = "b", .value = std::nullopt}, {.parts = 0},
  };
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
  const ReadResult read = engine().read(std::vector<KeyInput>{"a", "long", std::nullopt});
  ASSERT_TRUE(read.values.has_value());
  EXPECT_EQ(*read.values,
            (std::vector<std::optional<std::string>>{"1", std::nullopt, std::nullopt}));
}

TEST_F(StoreEngineTest, ASetupFailureIsTheWholeAnswerOfEveryOperation) {
  files_.failOn(FileOperation::kCreateFolder, platform::outOfSpaceError(storeFolder()), 0,
                /*persistent=*/true);
  const ReadResult read = engine().read(std::vector<KeyInput>{"a"});
  EXPECT_FALSE(read.values.has_value());
  ASSERT_EQ(read.errors.size(), 1u);
  EXPECT_EQ(read.errors[0].kind, StoreErrorKind::kCreateFolderFailed);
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

// A Read finds keys asked for in the manifest's own order one entry on from
// the one before, and goes back to lookups for any other order. Either way
// each key answers as it does read alone: in order, with repeats and keys
// not stored, backwards, skipping, and past a long value whose file is gone
// (which takes the key out of the manifest as it is read).
TEST_F(StoreEngineTest, ReadsInAnyOrderAnswerAsEachKeyReadAlone) {
  std::vector<std::string> stored;
  std::vector<EntryInput> entries;
  const std::string longValue(kInlineThreshold + 10, 'l');
  for (int i = 0; i < 40; ++i) stored.push_back("k" + std::to_string(100 + i));
  stored.insert(stored.begin() + 10, "long");
  stored.insert(stored.begin() + 20, "gone");
  for (const std::string& key : stored) {
    entries.push_back({.key = key, .value = key == "long" || key == "gone" ? longValue : key});
  }
  ASSERT_TRUE(engine().write(entries).empty());
  ASSERT_TRUE(std::filesystem::remove(storeFolder() / valueFileName("gone")));
  std::vector<std::string> reversed(stored.rbegin(), stored.rend());
  std::vector<std::string> skipping;
  for (std::size_t i = 0; i < stored.size(); i += 3) skipping.push_back(stored[i]);
  std::vector<std::string> repeats = {"k100", "k101", "k101", "nope", "k102", "long", "k103"};
  std::vector<std::string> wrapping(stored.begin() + 25, stored.end());
  wrapping.insert(wrapping.end(), stored.begin(), stored.begin() + 25);
  for (const auto& keys : {stored, reversed, skipping, repeats, wrapping}) {
    SCOPED_TRACE(keys.front() + " and on, " + std::to_string(keys.size()) + " keys");
    // Each read starts from the manifest file, "gone" still in it.
    restartProcess();
    const std::string together =
        call("read", platform::toJson(platform::list(platform::Array(keys.begin(), keys.end()))));
    restartProcess();
    std::string alone = "[null,[";
    for (const std::string& key : keys) {
      const std::string answer =
          call("read", platform::toJson(platform::list(platform::list(key))));
      ASSERT_EQ(answer.rfind("[null,[", 0), 0u) << answer;
      if (alone.size() > 7) alone += ',';
      alone += answer.substr(7, answer.size() - 9);
    }
    EXPECT_EQ(together, alone + "]]");
  }
}

// A Write that sets a key several times must leave behind what the same
// entries leave written one at a time: the manifest file byte for byte
// (members in the same order), the values, the value files and the errors.
class RepeatedKeyBatchTest : public StoreEngineTest {
 protected:
  struct Outcome {
    std::string manifest;
    std::vector<std::optional<std::string>> values;
    std::vector<std::string> files;
    std::vector<std::pair<StoreErrorKind, std::optional<std::string>>> errors;
  };

  // Starts from "a" and "b" stored inline and "big" in a value file.
  void fill() {
    ASSERT_FALSE(engine().clear().has_value());
    ASSERT_TRUE(engine()
                    .write(std::vector<EntryInput>{{.key = "a", .value = "a0"},
                                                   {.key = "big", .value = longText('0')},
                                                   {.key = "b", .value = "b0"}})
                    .empty());
  }

  Outcome outcome(const StoreErrors& errors) {
    Outcome result;
    result.manifest = readFile(manifestFile());
    const ReadResult read = engine().read(std::vector<KeyInput>{"a", "b", "big", "new"});
    result.values = read.values.value_or(std::vector<std::optional<std::string>>{});
    for (const auto& file : std::filesystem::recursive_directory_iterator(storeFolder())) {
      result.files.push_back(file.path().lexically_relative(storeFolder()).string());
    }
    std::sort(result.files.begin(), result.files.end());
    for (const StoreError& error : errors) result.errors.emplace_back(error.kind, error.key);
    return result;
  }

  static std::string longText(char fill) { return std::string(kInlineThreshold + 100, fill); }
};

TEST_F(RepeatedKeyBatchTest, EndsAsTheSameEntriesWrittenOneByOne) {
  const std::string escaped = "\"q\"\n\u00e9\\";
  const std::string longOne = longText('1');  // the entries are views: it must outlive them
  const struct {
    const char* name;
    std::vector<EntryInput> entries;
  } cases[] = {
      {"one key three times",
       {{.key = "a", .value = "1"}, {.key = "a", .value = "2"}, {.key = "a", .value = "3"}}},
      {"keys interleaved, one new",
       {{.key = "a", .value = "1"},
        {.key = "b", .value = "1"},
        {.key = "new", .value = "1"},
        {.key = "a", .value = escaped},
        {.key = "b", .value = "2"},
        {.key = "new", .value = "2"}}},
      {"a new key on both sides of a stored one",
       {{.key = "new", .value = "1"}, {.key = "a", .value = "1"}, {.key = "new", .value = "2"}}},
      {"a long text between inline ones",
       {{.key = "a", .value = "1"}, {.key = "a", .value = longOne}, {.key = "a", .value = "2"}}},
      {"a long text last",
       {{.key = "a", .value = "1"}, {.key = "a", .value = "2"}, {.key = "a", .value = longOne}}},
      {"a long text first",
       {{.key = "a", .value = longOne}, {.key = "a", .value = "1"}, {.key = "a", .value = "2"}}},
      // Keys in the manifest's order (a, big, b) are found from the one
      // before; these leave that order, skip and go round.
      {"in the manifest's order, round again, skipping",
       {{.key = "a", .value = "1"},
        {.key = "big", .value = "1"},
        {.key = "b", .value = "1"},
        {.key = "a", .value = "2"},
        {.key = "b", .value = "2"},
        {.key = "big", .value = "2"}}},
      {"backwards",
       {{.key = "b", .value = "1"}, {.key = "big", .value = "1"}, {.key = "a", .value = "1"}}},
      {"a key in a value file set inline twice",
       {{.key = "big", .value = "1"}, {.key = "big", .value = "2"}}},
      {"refused entries among the repeats",
       {{.key = "a", .value = "1"},
        {.key = "", .value = "1"},
        {.key = "a", .value = std::nullopt},
        {.key = std::nullopt, .value = "1"},
        {.key = "a", .value = "2", .parts = 3},
        {.key = "a", .value = "3"},
        {.parts = 0}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fill();
    const Outcome batch = outcome(engine().write(test.entries));
    fill();
    StoreErrors errors;
    for (const EntryInput& entry : test.entries) {
      for (StoreError& error : engine().write({&entry, 1})) errors.push_back(std::move(error));
    }
    const Outcome alone = outcome(errors);
    EXPECT_EQ(batch.manifest, alone.manifest);
    EXPECT_EQ(batch.values, alone.values);
    EXPECT_EQ(batch.files, alone.files);
    EXPECT_EQ(batch.errors, alone.errors);
  }
}

// An inline text followed by a long one of the same key is not left out: the
// long one's file write may fail, and the key then holds the inline text.
TEST_F(RepeatedKeyBatchTest, AFailedLongTextLeavesTheInlineTextBeforeIt) {
  fill();
  files_.failOn(FileOperation::kCreateFile, platform::outOfSpaceError(storeFolder() / "v"));
  const StoreErrors errors =
      engine().write(std::vector<EntryInput>{{.key = "a", .value = "1"},
                                             {.key = "a", .value = "2"},
                                             {.key = "a", .value = longText('1')}});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].kind, StoreErrorKind::kWriteValueFailed);
  EXPECT_EQ(errors[0].item, 2u);
  restartProcess();  // what the manifest file holds
  const ReadResult read = engine().read(std::vector<KeyInput>{"a"});
  EXPECT_EQ((*read.values)[0], "2");
}

}  // namespace
}  // namespace strivora::datastore
