/*
 * Drives one forwarding file manager over a real Linux one in a temporary folder and judges the
 * calls by their effect on disk. The steps form a chain: the folder made first holds the file, the
 * copy needs both, the rename needs the copy, and the removal needs the renamed folder, so their
 * order matters.
 */
#include "platform/files/forwarding_file_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/fakes/temporary_folder.h"
#include "platform/files/linux_file_manager.h"

namespace strivora::platform {
namespace {

namespace fs = std::filesystem;

// Every call reaches the wrapped file manager with its own arguments, in
// their order: a call forwarded as another, or with a copy's or rename's
// paths swapped, shows on disk.
TEST(ForwardingFileManagerTest, EveryCallActsOnTheWrappedFileManager) {
  fakes::TemporaryFolder folder;
  const Path root = folder.path();
  LinuxFileManager linux;
  ForwardingFileManager files(linux);

  ASSERT_TRUE(files.createFolder(root / "a" / "b").ok());
  EXPECT_EQ(files.itemKind(root / "a" / "b"), ItemKind::kFolder);

  Result<std::unique_ptr<WritableFile>> created = files.createFile(root / "a" / "b" / "f");
  ASSERT_TRUE(created.ok());
  ASSERT_TRUE(created.value()->append("one ").ok());
  ASSERT_TRUE(created.value()->append("two").ok());
  ASSERT_TRUE(created.value()->sync().ok());
  ASSERT_TRUE(created.value()->close().ok());
  Result<std::string> content = files.readFile(root / "a" / "b" / "f");
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(content.value(), "one two");
  // The file is closed and unchanged between the two questions, so both must give the same date.
  EXPECT_EQ(files.modificationDate(root / "a" / "b" / "f").value(),
            linux.modificationDate(root / "a" / "b" / "f").value());

  ASSERT_TRUE(files.copyFolder(root / "a", root / "copy").ok());
  // Finding the nested file shows that the whole tree was copied, not just the top folder.
  EXPECT_TRUE(fs::is_regular_file(root / "copy" / "b" / "f"));
  ASSERT_TRUE(files.rename(root / "copy", root / "renamed").ok());
  EXPECT_FALSE(fs::exists(root / "copy"));
  ASSERT_TRUE(files.syncFolder(root).ok());
  Result<std::vector<std::string>> names = files.listFolder(root);
  ASSERT_TRUE(names.ok());
  // listFolder promises no order, so the names are sorted before they are compared.
  std::sort(names.value().begin(), names.value().end());
  EXPECT_EQ(names.value(), (std::vector<std::string>{"a", "renamed"}));

  if (files.setExcludedFromBackup(root / "a", true).ok()) {  // needs extended attributes
    EXPECT_TRUE(files.isExcludedFromBackup(root / "a"));
    EXPECT_TRUE(linux.isExcludedFromBackup(root / "a"));
  }
  ASSERT_TRUE(files.removeItem(root / "renamed").ok());
  // Asked of the wrapped manager directly, so the answer does not depend on the forwarding under
  // test.
  EXPECT_EQ(linux.itemKind(root / "renamed"), ItemKind::kNone);
  // A second removal finds nothing, which shows that the target's error code comes through
  // unchanged.
  EXPECT_EQ(files.removeItem(root / "renamed").error().code, kFileNoSuchFile);
}

}  // namespace
}  // namespace strivora::platform
