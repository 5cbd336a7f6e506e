#include "platform/files/conditioned_file_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/fakes/temporary_folder.h"
#include "platform/files/linux_file_manager.h"
#include "platform/files/text_file.h"

namespace strivora::platform {
namespace {

namespace fs = std::filesystem;

// A container with a file, a folder holding a file and a folder holding only
// a folder, beside an application package outside it with a file of its own.
class ConditionedFileManagerTest : public ::testing::Test {
 public:
  ConditionedFileManagerTest() : files_(linux_, root() / "container") {}

  void SetUp() override {
    fs::create_directories(in("full/inner"));
    fs::create_directories(in("bare/inner"));
    fs::create_directories(root() / "Strivora.app");
    fs::create_directories(root() / "container-other");
    std::ofstream(in("file")) << "content";
    std::ofstream(in("full/inner/file")) << "content";
    std::ofstream(root() / "Strivora.app" / "file") << "content";
  }

  const Path& root() const { return folder_.path(); }
  Path in(const std::string& relative) const { return root() / "container" / relative; }

 protected:
  fakes::TemporaryFolder folder_;
  LinuxFileManager linux_;
  ConditionedFileManager files_;
};

template <typename T>
std::int64_t codeOf(const Result<T>& result) {
  return result.ok() ? 0 : result.error().code;
}

enum class Condition { kLocked, kDiskFull };

struct Case {
  const char* what;
  Condition condition;
  std::function<std::int64_t(ConditionedFileManager&, const ConditionedFileManagerTest&)> call;
  std::int64_t code;         // 0: it works
  std::int64_t without = 0;  // the same without the condition
};

std::int64_t writeFile(ConditionedFileManager& files, const Path& path) {
  Result<std::unique_ptr<WritableFile>> created = files.createFile(path);
  if (!created.ok()) return created.error().code;
  const std::string_view pieces[] = {"one", "two"};
  return codeOf(created.value()->appendPieces(pieces));
}

// Each condition fails only what it fails on the device, and only in the
// container: a condition that failed too much would hide how the store meets
// the one that it stands for.
TEST_F(ConditionedFileManagerTest, EachConditionFailsWhatTheDeviceFails) {
  using F = ConditionedFileManager;
  using T = ConditionedFileManagerTest;
  const Case cases[] = {
      {"read a file", Condition::kLocked,
       [](F& f, const T& t) { return codeOf(f.readFile(t.in("file"))); }, kFileReadNoPermission},
      {"read a file that is not there", Condition::kLocked,
       [](F& f, const T& t) { return codeOf(f.readFile(t.in("none"))); }, kFileNoSuchFile,
       kFileNoSuchFile},
      {"create a file", Condition::kLocked,
       [](F& f, const T& t) { return codeOf(f.createFile(t.in("new"))); }, kFileWriteNoPermission},
      {"copy a folder holding a file", Condition::kLocked,
       [](F& f, const T& t) { return codeOf(f.copyFolder(t.in("full"), t.in("copy"))); },
       kFileReadNoPermission},
      {"copy a folder holding only folders", Condition::kLocked,
       [](F& f, const T& t) { return codeOf(f.copyFolder(t.in("bare"), t.in("copy"))); }, 0},
      {"make a folder", Condition::kLocked,
       [](F& f, const T& t) { return codeOf(f.createFolder(t.in("made/below"))); }, 0},
      {"list a folder", Condition::kLocked,
       [](F& f, const T& t) { return codeOf(f.listFolder(t.in("full"))); }, 0},
      {"remove a file", Condition::kLocked,
       [](F& f, const T& t) { return codeOf(f.removeItem(t.in("file"))); }, 0},
      {"remove a folder", Condition::kLocked,
       [](F& f, const T& t) { return codeOf(f.removeItem(t.in("full"))); }, 0},
      {"read the package's file", Condition::kLocked,
       [](F& f, const T& t) { return codeOf(f.readFile(t.root() / "Strivora.app" / "file")); }, 0},
      {"write beside the container", Condition::kLocked,
       [](F& f, const T& t) { return writeFile(f, t.root() / "container-other" / "x"); }, 0},
      {"write a file", Condition::kDiskFull,
       [](F& f, const T& t) { return writeFile(f, t.in("new")); }, kFileWriteOutOfSpace},
      {"make a folder", Condition::kDiskFull,
       [](F& f, const T& t) { return codeOf(f.createFolder(t.in("made"))); }, kFileWriteOutOfSpace},
      {"make a folder that is there", Condition::kDiskFull,
       [](F& f, const T& t) { return codeOf(f.createFolder(t.in("full/inner"))); }, 0},
      {"copy a folder", Condition::kDiskFull,
       [](F& f, const T& t) { return codeOf(f.copyFolder(t.in("bare"), t.in("copy"))); },
       kFileWriteOutOfSpace},
      {"read a file", Condition::kDiskFull,
       [](F& f, const T& t) { return codeOf(f.readFile(t.in("file"))); }, 0},
      {"remove a folder", Condition::kDiskFull,
       [](F& f, const T& t) { return codeOf(f.removeItem(t.in("full"))); }, 0},
      {"write in the package", Condition::kDiskFull,
       [](F& f, const T& t) { return writeFile(f, t.root() / "Strivora.app" / "new"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.condition == Condition::kLocked ? "locked: " : "disk full: ") +
                 c.what);
    for (const bool holds : {true, false}) {
      fs::remove_all(root());
      SetUp();
      files_.setLocked(holds && c.condition == Condition::kLocked);
      files_.setDiskFull(holds && c.condition == Condition::kDiskFull);
      // Once the condition is gone the same call is an ordinary one again.
      EXPECT_EQ(c.call(files_, *this), holds ? c.code : c.without);
    }
  }
}

// The errors are the platform's own, word for word, naming the file.
TEST_F(ConditionedFileManagerTest, FailuresReadAsThePlatformWordsThem) {
  files_.setLocked(true);
  EXPECT_NE(
      files_.readFile(in("file"))
          .error()
          .description.find("Code=257 \"The file “file” couldn’t be opened because you don’t have "
                            "permission to view it.\""),
      std::string::npos);
  EXPECT_NE(files_.createFile(in("full/new"))
                .error()
                .description.find(
                    "Code=513 \"You don’t have permission to save the file “new” in the folder "
                    "“full”.\""),
            std::string::npos);
  EXPECT_EQ(files_.readFile(in("file")).error().posixError, EPERM);
  files_.setLocked(false);
  files_.setDiskFull(true);
  const Result<void> written = writeTextFileAtomically(files_, in("file"), "new content");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().description.find("Code=640 \"The file “.file.tmp-"), std::string::npos)
      << written.error().description;
  EXPECT_NE(written.error().description.find("couldn’t be saved because there isn’t enough "
                                             "space.\""),
            std::string::npos);
  // The atomic write left the file as it was and no temporary file behind.
  EXPECT_EQ(files_.readFile(in("file")).value(), "content");
  EXPECT_EQ(files_.listFolder(root() / "container").value().size(), 3u);
}

// A file opened before the disk filled up fails its next write; a condition
// switched by another thread is met by the next call.
TEST_F(ConditionedFileManagerTest, AnOpenFileMeetsADiskThatFillsUp) {
  Result<std::unique_ptr<WritableFile>> created = files_.createFile(in("open"));
  ASSERT_TRUE(created.ok());
  ASSERT_TRUE(created.value()->append("before").ok());
  files_.setDiskFull(true);
  EXPECT_EQ(codeOf(created.value()->append("after")), kFileWriteOutOfSpace);
  EXPECT_TRUE(created.value()->append("").ok());
  files_.setDiskFull(false);
  ASSERT_TRUE(created.value()->append(" again").ok());
  ASSERT_TRUE(created.value()->close().ok());
  EXPECT_EQ(files_.readFile(in("open")).value(), "before again");
}

// A container named by a relative path, with a trailing separator, covers the
// same files as its absolute path.
TEST_F(ConditionedFileManagerTest, TheContainerMayBeNamedRelatively) {
  const fs::path working = fs::current_path();
  fs::current_path(root());
  ConditionedFileManager relative(linux_, "./container/");
  relative.setLocked(true);
  EXPECT_EQ(codeOf(relative.readFile(in("file"))), kFileReadNoPermission);
  EXPECT_EQ(codeOf(relative.readFile("container/full/../file")), kFileReadNoPermission);
  EXPECT_EQ(codeOf(relative.readFile("Strivora.app/file")), 0);
  fs::current_path(working);
}

}  // namespace
}  // namespace strivora::platform
