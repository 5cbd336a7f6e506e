// The setup step, the file-reading rule and the writing of the manifest.
#include "datastore/engine/store_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/files/text_file.h"
#include "tests/support/store_test_fixture.h"

namespace strivora::datastore {
namespace {

using platform::FileOperation;
using platform::LogLevel;
using testing::StoreTest;
namespace fs = std::filesystem;

// setupError() runs setup() once per call and returns the error as JSON, or "none". A second call
// in a test is therefore a real second attempt, not another look at the first result.
class StoreFilesTest : public StoreTest {
 protected:
  std::string setupError(StoreFiles& files) {
    std::optional<StoreError> error = files.setup();
    return error ? platform::toJson(toErrorObject(*error)) : "none";
  }
};

// The missing manifest is a normal first start: setup makes the folder and logs at trace level,
// but leaves creating the file to writeManifest().
TEST_F(StoreFilesTest, FirstUseStartsEmptyAndWritesNoManifestUntilTheFirstChange) {
  StoreFiles files(process());
  EXPECT_EQ(setupError(files), "none");
  EXPECT_TRUE(files.manifest().empty());
  EXPECT_TRUE(fs::is_directory(storeFolder()));
  EXPECT_FALSE(fs::exists(manifestFile()));
  EXPECT_TRUE(
      log_.contains(LogLevel::kTrace, "Manifest does not exist - creating a new one.\n\n(null)"));

  // This changes only the map in memory; the file appears with the write below.
  files.manifest().insert_or_assign("a", "1");
  EXPECT_EQ(files.writeManifest(), std::nullopt);
  EXPECT_EQ(readFile(manifestFile()), R"({"a":"1"})");
}

// The null member stays in the map as an entry without text, the escaped slash is read as a plain
// one, and the number is dropped because it is neither text nor null.
TEST_F(StoreFilesTest, ManifestIsReadIntoTheMapWithInlineAndNullEntries) {
  writeFile(manifestFile(), R"({"short":"v","long":null,"url":"a\/b","num":5})");
  StoreFiles files(process());
  ASSERT_EQ(setupError(files), "none");
  const Manifest expected{{"short", "v"}, {"long", std::nullopt}, {"url", "a/b"}};
  EXPECT_EQ(files.manifest(), expected);
}

TEST_F(StoreFilesTest, ManifestThatIsNotAnObjectIsLoggedAndReplacedOnlyAtTheNextChange) {
  // Broken JSON and valid JSON of another type than an object must take the same path: an empty
  // map and a successful setup.
  const std::string texts[] = {"{\"a\":", "not json", "", "[1,2]", "\"text\"", "42", "null"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    restartProcess();
    // Without this, the message logged for the first text would satisfy the check in every later
    // round.
    log_.clear();
    writeFile(manifestFile(), text);
    StoreFiles files(process());
    EXPECT_EQ(setupError(files), "none");
    EXPECT_TRUE(files.manifest().empty());
    EXPECT_TRUE(
        log_.contains(LogLevel::kError, "Failed to parse manifest - creating a new one.\n\n"));
    EXPECT_EQ(readFile(manifestFile()), text) << "left as it was until a change";
    files.manifest().insert_or_assign("k", "v");
    ASSERT_EQ(files.writeManifest(), std::nullopt);
    EXPECT_EQ(readFile(manifestFile()), R"({"k":"v"})");
  }
}

// The manifest is read with the default LeadingMark::kDrop, so the parser never sees the mark.
TEST_F(StoreFilesTest, ManifestWithUtf8ByteOrderMarkIsRead) {
  writeFile(manifestFile(), "\xEF\xBB\xBF{\"a\":\"1\"}");
  StoreFiles files(process());
  ASSERT_EQ(setupError(files), "none");
  EXPECT_EQ(files.manifest(), (Manifest{{"a", "1"}}));
}

// Unlike a manifest that does not parse, one in another encoding stops the setup, so the store
// does not start empty and overwrite it.
TEST_F(StoreFilesTest, ManifestNotInUtf8FailsTheSetupStepUntilItCanBeRead) {
  struct Case {
    std::string bytes;
    const char* encoding;
  };
  // The explicit lengths keep the zero bytes. Built from the literal alone, the first string would
  // end after three bytes instead of six.
  const Case cases[] = {
      {std::string("\xFF\xFE{\0}\0", 6), "10"},
      {std::string("\xFF\xFE\0\0{\0\0\0", 8), "2348810496"},
      {"{\"caf\xE9\":\"1\"}", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    restartProcess();
    writeFile(manifestFile(), c.bytes);
    StoreFiles files(process());
    EXPECT_EQ(setupError(files),
              std::string(R"({"message":"Incorrect encoding of storage file: )") + c.encoding +
                  R"(","key":"manifest.json"})");
    EXPECT_FALSE(files.isSetUp());
    EXPECT_TRUE(
        log_.contains(LogLevel::kError,
                      "Could not open the existing manifest, perhaps data protection is enabled?"));
    EXPECT_EQ(readFile(manifestFile()), c.bytes) << "an unreadable manifest is never touched";

    // The same StoreFiles is used on purpose: a failed load leaves it not set up, so the next
    // setup() loads the manifest again.
    writeFile(manifestFile(), R"({"a":"1"})");
    EXPECT_EQ(setupError(files), "none") << "the next setup step tries again";
    EXPECT_EQ(files.manifest().size(), 1u);
  }
}

TEST_F(StoreFilesTest, UnreadableManifestFailsWithTheReadError) {
  writeFile(manifestFile(), R"({"a":"1"})");
  files_.failOn(FileOperation::kReadFile, platform::ioError(manifestFile()));
  StoreFiles files(process());
  const std::string error = setupError(files);
  EXPECT_NE(error.find(R"({"message":"Failed to read storage file.)"), std::string::npos) << error;
  EXPECT_NE(error.find(R"("key":"manifest.json")"), std::string::npos) << error;
  // The injected failure covers a single call, so this attempt reads the real file and succeeds.
  EXPECT_EQ(setupError(files), "none");
}

TEST_F(StoreFilesTest, FolderCreationFailureIsTheSetupErrorAndIsRetried) {
  files_.failOn(FileOperation::kCreateFolder, platform::outOfSpaceError(storeFolder()));
  StoreFiles files(process());
  const std::string error = setupError(files);
  // rfind() with position 0 matches only at the start, which makes this a prefix check.
  EXPECT_EQ(error.rfind(R"({"message":"Failed to create storage directory.)", 0), 0u) << error;
  // No key belongs to a folder error, so the object must not have the member at all.
  EXPECT_EQ(error.find("\"key\""), std::string::npos);
  // The flag is set only after the folder exists; set any earlier, the retry below would skip the
  // creation.
  EXPECT_FALSE(process().folderCreated());
  EXPECT_EQ(setupError(files), "none");
  EXPECT_TRUE(process().folderCreated());
}

// Both instances share one StoreProcess, which remembers that the folder was made, while each
// instance remembers its own loading.
TEST_F(StoreFilesTest, FolderIsCreatedOncePerProcessAndTheManifestLoadedOncePerInstance) {
  StoreFiles first(process());
  ASSERT_EQ(setupError(first), "none");
  ASSERT_EQ(setupError(first), "none");
  StoreFiles second(process());
  ASSERT_EQ(setupError(second), "none");
  EXPECT_EQ(files_.calls(FileOperation::kCreateFolder), 1);
  // One read for each instance: the second setup of `first` returns early. The reads count
  // although there is no manifest, because its absence is learned from the read itself.
  EXPECT_EQ(files_.calls(FileOperation::kReadFile), 2);

  second.invalidate();
  EXPECT_FALSE(second.isSetUp());
  ASSERT_EQ(setupError(second), "none");
  EXPECT_EQ(files_.calls(FileOperation::kReadFile), 3)
      << "invalidation makes the next setup read again";
}

// How often each process syncs the folder that holds the store folder: once
// when it makes the store folder, otherwise once with its first change, before
// that change is answered; never for a process that only reads.
TEST_F(StoreFilesTest, TheStoreFoldersHolderIsSyncedWhenMadeOrWithTheFirstChange) {
  const fs::path holder = storeFolder().parent_path();
  // Compares the path as well, since a change also syncs the store folder itself. Each matching
  // call adds one, because the bool converts to 1.
  const auto holderSyncs = [&] {
    int syncs = 0;
    for (const platform::FileCall& call : files_.log()) {
      syncs += call.operation == FileOperation::kSyncFolder && call.path == holder;
    }
    return syncs;
  };
  // Setup makes the folder durably and marks the holder as synced, so the write that follows does
  // not sync it a second time.
  ASSERT_EQ(call("write", R"([[["a","1"]]])"), "[null]");
  EXPECT_EQ(holderSyncs(), 1) << "made by this process";

  // The folder is now already on disk, so setup neither creates it nor marks its holder as synced.
  // Clearing the record makes the counts below start with this process.
  restartProcess();
  files_.clearRecord();
  ASSERT_EQ(call("read", R"([["a"]])"), R"([null,[["a","1"]]])");
  EXPECT_EQ(files_.calls(FileOperation::kSyncFolder), 0) << "a launch that reads syncs nothing";

  ASSERT_EQ(call("write", R"([[["b","2"]]])"), "[null]");
  ASSERT_EQ(call("write", R"([[["c","3"]]])"), "[null]");
  EXPECT_EQ(holderSyncs(), 1) << "the first change of a process";
  // Both searches run over one copy, so that their positions can be compared.
  const std::vector<platform::FileCall> calls = files_.log();
  const auto rename = std::find_if(calls.begin(), calls.end(), [](const platform::FileCall& c) {
    return c.operation == FileOperation::kRename;
  });
  const auto sync = std::find_if(calls.begin(), calls.end(), [&](const platform::FileCall& c) {
    return c.operation == FileOperation::kSyncFolder && c.path == holder;
  });
  // durableChange() receives the result of a write that is already done, which gives this order.
  // The count of one above matters here: had no sync been found, its position would be the end and
  // this check would pass anyway.
  EXPECT_LT(rename - calls.begin(), sync - calls.begin()) << "synced after the change is in place";
}

// A failed sync leaves the holder marked as not synced, so the next change repeats the sync
// instead of being answered without it.
TEST_F(StoreFilesTest, AFailedSyncOfTheHolderFailsTheFirstChangeAndTheNextOneTriesAgain) {
  ASSERT_EQ(call("write", R"([[["a","1"]]])"), "[null]");
  restartProcess();
  // The manifest write syncs the store folder, then its holder.
  files_.failOn(FileOperation::kSyncFolder, platform::ioError(storeFolder().parent_path()),
                /*afterCalls=*/1);
  // The caller sees a manifest error although the rename succeeded, because writeManifest()
  // reports whatever durableChange() returns.
  const std::string failed = call("write", R"([[["b","2"]]])");
  EXPECT_NE(failed.find("Failed to write manifest file."), std::string::npos) << failed;
  EXPECT_EQ(call("write", R"([[["c","3"]]])"), "[null]");
  restartProcess();
  // The failed change has no effect, though its manifest was in place.
  EXPECT_EQ(call("read", R"([["a","b","c"]])"), R"([null,[["a","1"],["b",null],["c","3"]]])");
}

// Without the setting the folder is excluded, so the absent case expects the same mark as true.
TEST_F(StoreFilesTest, BackupExclusionFollowsTheSetting) {
  struct Case {
    const char* name;
    std::optional<bool> setting;
    bool excluded;
  };
  const Case cases[] = {
      {"absent", std::nullopt, true}, {"true", true, true}, {"false", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restartProcess();
    // The folder has to exist before setup here, because the opposite mark is put on it first.
    fs::create_directories(storeFolder());
    // Start from the opposite mark, so that the setting has to change it.
    if (!realFiles_.setExcludedFromBackup(storeFolder(), !c.excluded).ok()) {
      // This leaves the whole test, not only the current case.
      GTEST_SKIP() << "this file system has no user extended attributes";
    }
    // Tests whether a setting is present, not its value: the false case must come in here too.
    if (c.setting) {
      package_.setInfoValue(std::string(kBackupExclusionSetting), *c.setting);
    } else {
      package_.removeInfoValue(std::string(kBackupExclusionSetting));
    }
    StoreFiles files(process());
    ASSERT_EQ(setupError(files), "none");
    EXPECT_EQ(realFiles_.isExcludedFromBackup(storeFolder()), c.excluded);
  }
}

// The exclusion is a best effort: its failure is written to the system log and does not reach the
// result of setup().
TEST_F(StoreFilesTest, BackupExclusionFailureGoesToTheSystemLogAndSetupGoesOn) {
  files_.failOn(FileOperation::kSetExcludedFromBackup, platform::ioError(storeFolder()));
  StoreFiles files(process());
  EXPECT_EQ(setupError(files), "none");
  ASSERT_EQ(systemLog_.lines().size(), 1u);
  EXPECT_EQ(systemLog_.lines()[0].rfind(manifest_log::kBackupExclusionFailed, 0), 0u);
}

TEST_F(StoreFilesTest, FailedManifestWriteLeavesTheOldFileWhole) {
  writeFile(manifestFile(), R"({"a":"1"})");
  StoreFiles files(process());
  ASSERT_EQ(setupError(files), "none");
  files.manifest().insert_or_assign("b", "2");
  // These are the steps up to the moment the new file takes the old one's place. The folder sync
  // is not among them, because by then the new text is already there.
  for (FileOperation step : {FileOperation::kCreateFile, FileOperation::kAppend,
                             FileOperation::kSyncFile, FileOperation::kRename}) {
    // Each failure is used up by one write, so in the next round the earlier steps succeed and the
    // write gets as far as the step under test.
    files_.failOn(step, platform::outOfSpaceError(manifestFile()));
    std::optional<StoreError> failure = files.writeManifest();
    ASSERT_TRUE(failure.has_value());
    const std::optional<platform::Object> error = toErrorObject(*failure);
    // The message is turned into JSON text, so position 1 is the first character after the opening
    // quote.
    EXPECT_EQ(platform::toJson(error->find("message") ? *error->find("message") : platform::Value())
                  .find("Failed to write manifest file."),
              1u);
    // A failed manifest write names no key, while a failed manifest read names "manifest.json".
    EXPECT_EQ(error->find("key"), nullptr);
    EXPECT_EQ(readFile(manifestFile()), R"({"a":"1"})");
    for (const auto& item : fs::directory_iterator(storeFolder())) {
      EXPECT_EQ(item.path().filename(), kManifestFileName) << "no temporary file is left";
    }
  }
  // writeManifest() does not roll the map back, so "b" is still there and the retry below writes
  // both entries.
  EXPECT_EQ(files.manifest().size(), 2u) << "the map keeps the new state for the next write";
  EXPECT_EQ(files.writeManifest(), std::nullopt);
  EXPECT_EQ(parseManifest(readFile(manifestFile())).value(), files.manifest());
}

// The counts must stay at one whatever the size: the manifest is handed over in pieces, but they
// all go into a single new file that is renamed once.
TEST_F(StoreFilesTest, LargeManifestIsReadWithOneFileReadAndWrittenWithOneRename) {
  Manifest large;
  for (int i = 0; i < 10000; ++i)
    large.insert_or_assign("key" + std::to_string(i), "value/" + std::to_string(i));
  writeFile(manifestFile(), serializeManifest(large));
  StoreFiles files(process());
  ASSERT_EQ(setupError(files), "none");
  EXPECT_EQ(files.manifest(), large);
  EXPECT_EQ(files_.calls(FileOperation::kReadFile), 1);
  ASSERT_EQ(files.writeManifest(), std::nullopt);
  EXPECT_EQ(files_.calls(FileOperation::kCreateFile), 1);
  EXPECT_EQ(files_.calls(FileOperation::kRename), 1);
}

// The slash is written escaped, an entry without text becomes null, and an empty manifest is still
// a valid object.
TEST(ManifestTest, SerializesCompactlyWithEscapedSlashes) {
  const Manifest manifest{{"a/b", "x\"y\\z\n"}};
  EXPECT_EQ(serializeManifest(manifest), R"({"a\/b":"x\"y\\z\n"})");
  EXPECT_EQ(serializeManifest({{"k", std::nullopt}}), R"({"k":null})");
  EXPECT_EQ(serializeManifest({}), "{}");
  // The length of 3 keeps the zero byte, where the literal alone would end after "a". Key and
  // value must both survive the round trip.
  const std::string zero("a\0b", 3);
  EXPECT_EQ(parseManifest(serializeManifest({{zero, zero}})).value(), (Manifest{{zero, zero}}));
}

}  // namespace
}  // namespace strivora::datastore
