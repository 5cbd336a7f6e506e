/*
 * Runs createFolderDurably in a temporary folder on the real disk, through one double that
 * simulates a power loss and another that makes chosen calls fail. Results are then checked with
 * std::filesystem directly, past the doubles.
 */
#include "platform/files/durable_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/fakes/crashing_file_manager.h"
#include "platform/fakes/failing_file_manager.h"
#include "platform/files/linux_file_manager.h"

namespace strivora::platform {
namespace {

namespace fs = std::filesystem;

class DurableFolderTest : public ::testing::Test {
 protected:
  DurableFolderTest() {
    char pattern[] = "/tmp/strivora-folder-XXXXXX";
    root_ = ::mkdtemp(pattern);
    disk_ = std::make_unique<CrashingFileManager>(linux_, root_);
  }
  ~DurableFolderTest() override {
    // Dropped before the tree is removed, so the double never outlives the folder it was given.
    disk_.reset();
    fs::remove_all(root_);
  }

  Path root_;
  LinuxFileManager linux_;
  std::unique_ptr<CrashingFileManager> disk_;
};

TEST_F(DurableFolderTest, NewFoldersSurviveAPowerLossWherePlainCreationDoesNot) {
  ASSERT_TRUE(createFolderDurably(*disk_, root_ / "a" / "b" / "c").ok());
  // The contrast case: the same kind of nested creation with no sync after it, so its entries are
  // lost at the restart.
  ASSERT_TRUE(disk_->createFolder(root_ / "plain" / "inner").ok());
  disk_->restart(Crash::kPowerLoss);
  EXPECT_FALSE(fs::exists(root_ / "plain"));
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "b" / "c"));
}

TEST_F(DurableFolderTest, ExistingFolderIsSuccessAndItsEntryIsSyncedAgain) {
  ASSERT_TRUE(disk_->createFolder(root_ / "made-earlier").ok());  // never synced
  // The root exists, so no parent counts as missing; the final sync of the folder's holder is what
  // makes the earlier entry last.
  ASSERT_TRUE(createFolderDurably(*disk_, root_ / "made-earlier").ok());
  disk_->restart(Crash::kPowerLoss);
  EXPECT_TRUE(fs::is_directory(root_ / "made-earlier"));
}

TEST_F(DurableFolderTest, ReportsTheFailedCall) {
  FailingFileManager files(*disk_);
  files.failOn(FileOperation::kSyncFolder, ioError(root_), 1);
  Result<void> created = createFolderDurably(files, root_ / "a" / "b");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().code, kFileWriteUnknown);
  // Creation comes before the first sync, so both folders are already there when the sync fails.
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "b")) << "what was made stays";

  files.failOn(FileOperation::kCreateFolder, outOfSpaceError(root_ / "c"));
  EXPECT_EQ(createFolderDurably(files, root_ / "c").error().code, kFileWriteOutOfSpace);
  EXPECT_FALSE(fs::exists(root_ / "c"));
}

}  // namespace
}  // namespace strivora::platform
