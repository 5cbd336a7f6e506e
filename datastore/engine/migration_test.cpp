// The take-over of the legacy and transit folders into the store folder.
#include "datastore/engine/migration.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/store_test_fixture.h"

namespace strivora::datastore {
namespace {

using platform::FileOperation;
using platform::LogLevel;
using testing::StoreTest;
namespace fs = std::filesystem;

// A folder's state before or after the migration: absent, or holding a
// manifest that names where it came from, dated `age` seconds ago.
struct Folder {
  const char* marker = nullptr;  // nullptr: no folder
  int age = 0;
};

// Each folder is filled with a marker of its own, so the marker found in a folder after migrate()
// tells which source its content came from. The tests set up folders with make(), run both stages
// once with migrate() and compare the markers.
class MigrationTest : public StoreTest {
 protected:
  fs::path first() const { return documents() / kFirstLegacyFolderName; }
  fs::path second() const { return documents() / kSecondLegacyFolderName; }
  fs::path transit() const { return documents() / kStoreFolderName; }

  // A state without a marker creates nothing, which is how a table row says that a folder is
  // absent. For "first" the manifest reads {"from":"first"}, the form markerOf() takes apart
  // again.
  void make(const fs::path& folder, Folder state) {
    if (!state.marker) return;
    writeFile(folder / kManifestFileName, std::string(R"({"from":")") + state.marker + "\"}");
    writeFile(folder / "0cc175b9c0f1b6a831c399e269772661",
              std::string("long value of ") + state.marker);
    // The migration compares folders by the date of their manifest alone, so only that file is
    // dated. This has to come after the manifest is written, since writing it sets its date anew.
    fs::last_write_time(folder / kManifestFileName, now_ - std::chrono::seconds(state.age));
  }

  // The marker in a folder's manifest, "" when the folder is absent.
  std::string markerOf(const fs::path& folder) {
    if (!fs::exists(folder)) return "";
    const std::string text = readFile(folder / kManifestFileName);
    // In {"from":"first"} the colon and quote are found at 7, so the marker starts at 9; the next
    // quote is at 14, which gives the 5 characters of "first".
    const auto start = text.find(":\"") + 2;
    return text.substr(start, text.find('"', start) - start);
  }

  void migrate() { runMigration(environment(), process().storeFolder()); }

  // One "now" for every date of a test, so that equal ages are equal dates.
  const fs::file_time_type now_ = fs::file_time_type::clock::now();
};

TEST_F(MigrationTest, TakesOverTheNewestFolderAsTheTableSays) {
  struct Case {
    const char* name;
    Folder first, second, transit, store;
    // An empty string means the folder must be gone. A transit folder that was taken over keeps
    // its marker here, because stage 2 copies without removing its source.
    const char *firstAfter, *secondAfter, *transitAfter, *storeAfter;
  };
  // Equal dates are decided by isNewer() being strict: at 10 and 10 the first folder is not newer
  // and is deleted, and at 7 and 7 transit is not newer than the legacy folder and is replaced. A
  // store folder that is present ends stage 2 whichever side is newer, hence the two rows with
  // transit at 10 and at 1.
  const Case cases[] = {
      {"nothing to take over", {}, {}, {}, {}, "", "", "", ""},
      {"only the first legacy folder", {"first", 10}, {}, {}, {}, "", "", "first", "first"},
      {"only the second legacy folder", {}, {"second", 10}, {}, {}, "", "", "second", "second"},
      {"equal dates: the second survives",
       {"first", 10},
       {"second", 10},
       {},
       {},
       "",
       "",
       "second",
       "second"},
      {"first newer", {"first", 5}, {"second", 10}, {}, {}, "", "", "first", "first"},
      {"second newer", {"first", 10}, {"second", 5}, {}, {}, "", "", "second", "second"},
      {"transit newer than the only legacy folder",
       {"first", 10},
       {},
       {"transit", 5},
       {},
       "",
       "",
       "transit",
       "transit"},
      {"legacy newer than transit",
       {},
       {"second", 5},
       {"transit", 10},
       {},
       "",
       "",
       "second",
       "second"},
      {"legacy as old as transit replaces it",
       {"first", 7},
       {},
       {"transit", 7},
       {},
       "",
       "",
       "first",
       "first"},
      {"only transit", {}, {}, {"transit", 5}, {}, "", "", "transit", "transit"},
      {"store present: older transit never copied",
       {},
       {},
       {"transit", 10},
       {"store", 50},
       "",
       "",
       "transit",
       "store"},
      {"store present: newer transit never copied",
       {},
       {},
       {"transit", 1},
       {"store", 50},
       "",
       "",
       "transit",
       "store"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(container_);
    fs::create_directories(documents());
    restartProcess();
    make(first(), c.first);
    make(second(), c.second);
    make(transit(), c.transit);
    make(storeFolder(), c.store);
    migrate();
    EXPECT_EQ(markerOf(first()), c.firstAfter);
    EXPECT_EQ(markerOf(second()), c.secondAfter);
    EXPECT_EQ(markerOf(transit()), c.transitAfter);
    EXPECT_EQ(markerOf(storeFolder()), c.storeAfter);
    // Tests the first character, not the pointer: a row that expects no store folder has no value
    // file to read.
    if (*c.storeAfter) {
      EXPECT_EQ(readFile(storeFolder() / "0cc175b9c0f1b6a831c399e269772661"),
                std::string("long value of ") + c.storeAfter)
          << "value files come along";
    }
    // A missing parent of the store folder is no warning in itself: copy() creates it and tries
    // again, and warns only if that fails too.
    EXPECT_TRUE(log_.lines().empty()) << "no warning on the way";
    EXPECT_FALSE(fs::exists(migrationTemporaryFolder(storeFolder())));
    EXPECT_FALSE(fs::exists(migrationTemporaryFolder(transit())));
  }
}

TEST_F(MigrationTest, CreatesTheBundleIdentifierFolderWhenTheFirstCopyFindsItMissing) {
  make(transit(), {"transit", 5});
  // Without this the first copy would succeed and the retry below would not be exercised.
  ASSERT_FALSE(fs::exists(storeFolder().parent_path()));
  migrate();
  EXPECT_EQ(markerOf(storeFolder()), "transit");
  // The temporary folder lies in the same missing parent as its target, so the first copy already
  // fails there, before any rename. Stage 1 adds no copy, as there is no legacy folder.
  EXPECT_EQ(files_.calls(FileOperation::kCopyFolder), 2) << "the copy is made once more";
  EXPECT_EQ(files_.calls(FileOperation::kCreateFolder), 1);
}

TEST_F(MigrationTest, FailuresAreWarningsAndLeaveTheSourceInPlace) {
  struct Case {
    const char* name;
    FileOperation failing;
    int afterCalls;
    const char* warning;
  };
  const Case cases[] = {
      {"parent cannot be created", FileOperation::kCreateFolder, 0,
       "Failed to create storage directory during migration.: "},
      {"second copy fails", FileOperation::kCopyFolder, 1,
       "Failed to copy old storage directory to new storage directory location during migration: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(container_);
    fs::create_directories(documents());
    restartProcess();
    // A warning logged for an earlier row must not satisfy the check of this one.
    log_.clear();
    make(transit(), {"transit", 5});
    // With 1 call let through, the first copy fails by itself on the missing parent, and the
    // injected error meets the retry.
    files_.failOn(c.failing, platform::outOfSpaceError(storeFolder()), c.afterCalls);
    migrate();
    files_.clearFailures();
    EXPECT_TRUE(log_.contains(LogLevel::kWarning, c.warning));
    EXPECT_EQ(markerOf(transit()), "transit");
    EXPECT_FALSE(fs::exists(storeFolder()));
    EXPECT_FALSE(fs::exists(migrationTemporaryFolder(storeFolder())));
  }
}

// The retry after creating a parent is for the store folder only, so a failed copy into transit is
// warned of at once. The source is removed only after a successful copy, and stage 2 then finds no
// transit folder and does nothing.
TEST_F(MigrationTest, FailedCopyOfALegacyFolderKeepsIt) {
  make(first(), {"first", 5});
  files_.failOn(FileOperation::kCopyFolder, platform::ioError(transit()));
  migrate();
  EXPECT_TRUE(log_.contains(LogLevel::kWarning,
                            "Failed to copy old storage directory to new storage directory "
                            "location during migration: "));
  EXPECT_EQ(markerOf(first()), "first");
  EXPECT_EQ(markerOf(transit()), "");
}

TEST_F(MigrationTest, FailedRemovalsAreWarned) {
  make(first(), {"first", 10});
  make(second(), {"second", 10});
  // Persistent, so that it hits both removals: that of the first folder, which loses on equal
  // dates, and that of the second after its copy.
  files_.failOn(FileOperation::kRemoveItem, platform::ioError(first()), 0, /*persistent=*/true);
  migrate();
  files_.clearFailures();
  EXPECT_TRUE(log_.contains(LogLevel::kWarning,
                            "Failed to remove old storage directory during migration: "));
  EXPECT_EQ(markerOf(storeFolder()), "second") << "the migration goes on";
}

TEST_F(MigrationTest, FailedRemovalOfAnOlderTransitFolderStopsTheTakeOver) {
  make(first(), {"first", 5});
  make(transit(), {"transit", 10});
  // With a single legacy folder there is no loser to delete, so the first removal is that of the
  // older transit folder. Its failure returns before the copy, which keeps the legacy folder too.
  files_.failOn(FileOperation::kRemoveItem, platform::ioError(transit()));
  migrate();
  EXPECT_TRUE(log_.contains(LogLevel::kWarning,
                            "Failed to remove new storage directory during migration: "));
  EXPECT_EQ(markerOf(first()), "first");
  EXPECT_EQ(markerOf(storeFolder()), "transit") << "stage 2 still takes the transit folder";
}

TEST_F(MigrationTest, CopyInterruptedEarlierIsRedoneFromTheStart) {
  make(transit(), {"transit", 5});
  // What a crash during an earlier copy leaves: a partial temporary folder.
  writeFile(migrationTemporaryFolder(storeFolder()) / "partial", "half");
  migrate();
  EXPECT_EQ(markerOf(storeFolder()), "transit");
  // The leftover is removed before the copy starts; otherwise its file could be renamed into place
  // with the rest.
  EXPECT_FALSE(fs::exists(storeFolder() / "partial"));
  EXPECT_FALSE(fs::exists(migrationTemporaryFolder(storeFolder())));
}

// A plain file has no manifest inside and so no date, which makes it never newer than the source.
// Stage 1 therefore removes it like an older folder.
TEST_F(MigrationTest, FileWhereTheTransitFolderBelongsIsReplaced) {
  make(first(), {"first", 5});
  writeFile(transit(), "not a folder");
  migrate();
  EXPECT_EQ(markerOf(transit()), "first");
  EXPECT_EQ(markerOf(storeFolder()), "first");
}

}  // namespace
}  // namespace strivora::datastore
