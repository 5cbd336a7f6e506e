// Tests of the test double in fakes/, kept here because the platform's test
// executable is built from this folder's tests.
#include "platform/fakes/failing_file_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/files/linux_file_manager.h"

namespace strivora::platform {
namespace {

// The tests run against a real file manager in a fresh temporary folder, so each can tell an
// injected failure from what the disk would really have answered.
class FailingFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array, not
    // a pointer to a literal.
    char pattern[] = "/tmp/strivora-fake-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  Path root_;
  LinuxFileManager linux_;
  // Built from linux_, so it must stay declared after it: members are initialised in declaration
  // order.
  FailingFileManager files_{linux_};
};

TEST_F(FailingFileManagerTest, FailsTheChosenCallOnceAndDoesNothingThen) {
  // The last argument is how many calls pass before the failure: with 1, "a" succeeds, "b" fails,
  // and "c" succeeds again because the failure is used up.
  files_.failOn(FileOperation::kCreateFolder, outOfSpaceError(root_ / "b"), 1);
  EXPECT_TRUE(files_.createFolder(root_ / "a").ok());
  Result<void> failed = files_.createFolder(root_ / "b");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, kFileWriteOutOfSpace);
  // The failing call must not reach the disk; an error reported after the folder was made would be
  // a different case.
  EXPECT_FALSE(std::filesystem::exists(root_ / "b"));
  EXPECT_TRUE(files_.createFolder(root_ / "c").ok());
  // The failed call counts too: a, b and c make 3.
  EXPECT_EQ(files_.calls(FileOperation::kCreateFolder), 3);
}

TEST_F(FailingFileManagerTest, PersistentFailureLastsUntilCleared) {
  // With 0 calls let through and the last flag true, the first read fails and so does the next,
  // until clearFailures().
  files_.failOn(FileOperation::kReadFile, ioError(root_, FileAccess::kRead), 0, true);
  EXPECT_EQ(files_.readFile(root_ / "x").error().code, kFileReadUnknown);
  EXPECT_EQ(files_.readFile(root_ / "x").error().code, kFileReadUnknown);
  files_.clearFailures();
  EXPECT_EQ(files_.readFile(root_ / "x").error().code, kFileNoSuchFile);  // the real answer
}

TEST_F(FailingFileManagerTest, CallsWithoutResultFailAsCannotTell) {
  files_.failOn(FileOperation::kItemKind, ioError(root_), 0, true);
  files_.failOn(FileOperation::kModificationDate, ioError(root_), 0, true);
  // itemKind() returns a bare kind with no room for an error, so the injected failure shows as
  // kNone although root_ exists.
  EXPECT_EQ(files_.itemKind(root_), ItemKind::kNone);
  EXPECT_FALSE(files_.modificationDate(root_).ok());
}

TEST_F(FailingFileManagerTest, FilesItCreatesFailOnCueAndKeepWhatWasWritten) {
  const Path path = root_ / "file";
  // Set before the file exists: the append count also covers files created later through files_.
  // The first append passes and the second fails.
  files_.failOn(FileOperation::kAppend, outOfSpaceError(path), 1);
  Result<std::unique_ptr<WritableFile>> created = files_.createFile(path);
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(created.value()->append("kept").ok());
  EXPECT_EQ(created.value()->append("lost").error().code, kFileWriteOutOfSpace);
  EXPECT_TRUE(created.value()->close().ok());
  Result<std::string> content = files_.readFile(path);
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(content.value(), "kept");
}

TEST_F(FailingFileManagerTest, LogsTheCallsThatChangeFilesAndOnlyThose) {
  const Path file = root_ / "file";
  // No count is given, and the very first rename fails. The file therefore keeps its old name,
  // which removeItem() below relies on.
  files_.failOn(FileOperation::kRename, noPermissionError(file));
  ASSERT_TRUE(files_.createFile(file).ok());
  (void)files_.readFile(file);
  (void)files_.listFolder(root_);
  (void)files_.itemKind(file);
  EXPECT_FALSE(files_.rename(file, root_ / "renamed").ok());
  ASSERT_TRUE(files_.removeItem(file).ok());

  const std::vector<FileCall> log = files_.log();
  // The three are create, rename and remove; the read, the listing and the kind query leave no
  // entry.
  ASSERT_EQ(log.size(), 3u);  // dropping the file closes it without a logged call
  EXPECT_EQ(log[0].operation, FileOperation::kCreateFile);
  EXPECT_EQ(log[1].operation, FileOperation::kRename);
  EXPECT_EQ(log[1].to, root_ / "renamed");
  EXPECT_TRUE(log[1].failed);
  EXPECT_EQ(log[2].operation, FileOperation::kRemoveItem);
  EXPECT_EQ(log[2].path, file);
  EXPECT_FALSE(log[2].failed);
  // Reads stay out of the log but are still counted.
  EXPECT_EQ(files_.calls(FileOperation::kReadFile), 1);

  // Drops both the log and the counters.
  files_.clearRecord();
  EXPECT_TRUE(files_.log().empty());
  EXPECT_EQ(files_.calls(FileOperation::kReadFile), 0);
}

TEST(FileErrorHelpersTest, CarryTheirFoundationCodes) {
  const Path path = "/x/y";
  EXPECT_EQ(noSuchFileError(path).code, kFileNoSuchFile);
  EXPECT_EQ(fileExistsError(path).code, kFileWriteFileExists);
  EXPECT_EQ(outOfSpaceError(path).code, kFileWriteOutOfSpace);
  // Without an access argument the helpers give the write code; the next line asks for the read
  // code explicitly.
  EXPECT_EQ(noPermissionError(path).code, kFileWriteNoPermission);
  EXPECT_EQ(noPermissionError(path, FileAccess::kRead).code, kFileReadNoPermission);
  EXPECT_EQ(ioError(path).code, kFileWriteUnknown);
}

}  // namespace
}  // namespace strivora::platform
