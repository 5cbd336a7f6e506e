// Tests of the power-loss double in fakes/: what a restart keeps of synced and
// unsynced changes, and that the power goes exactly where it was told to.
#include "platform/fakes/crashing_file_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/files/linux_file_manager.h"
#include "platform/files/text_file.h"

namespace strivora::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary folder of its own that holds one durable file, "old". write() and
// content() go straight to the disk, past the double, while createFile() and syncRoot() go through
// it and so are seen by the model.
class CrashingFileManagerTest : public ::testing::Test {
 protected:
  CrashingFileManagerTest() {
    // mkdtemp fills in the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/strivora-crash-XXXXXX";
    root_ = ::mkdtemp(pattern);
    write("old", "durable");
    // The double comes after "old" is written because it counts what it finds at construction as
    // durable.
    files_ = std::make_unique<CrashingFileManager>(linux_, root_);
  }
  ~CrashingFileManagerTest() override {
    // The destructor body runs before the members are destroyed, so without this the double would
    // still exist while its root is deleted.
    files_.reset();
    fs::remove_all(root_);
  }

  void write(const std::string& name, const std::string& content) {
    // The temporary stream is closed at the end of this statement, so the content is in the file
    // before the next line runs. The double does not see this write; a test needs a restart to
    // make it part of the model.
    std::ofstream(root_ / name, std::ios::binary) << content;
  }
  // The file's content, or "(none)" when it is absent.
  std::string content(const std::string& name) const {
    if (!fs::exists(root_ / name)) return "(none)";
    std::ifstream in(root_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Creates `name` with `first` synced and `second` appended after the sync.
  void createFile(const std::string& name, const std::string& first,
                  const std::string& second = "") {
    // A failing ASSERT leaves only this helper, not the test that called it; the test runs on with
    // the failure recorded.
    Result<std::unique_ptr<WritableFile>> file = files_->createFile(root_ / name);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.value()->append(first).ok());
    ASSERT_TRUE(file.value()->sync().ok());
    ASSERT_TRUE(file.value()->append(second).ok());
    ASSERT_TRUE(file.value()->close().ok());
  }
  void syncRoot() { ASSERT_TRUE(files_->syncFolder(root_).ok()); }

  Path root_;
  // Declared before files_ so that it is destroyed after the double that forwards to it.
  LinuxFileManager linux_;
  std::unique_ptr<CrashingFileManager> files_;
};

TEST_F(CrashingFileManagerTest, PowerLossKeepsOnlyWhatWasSynced) {
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* afterPowerLoss;  // content of "file", then of "old"
    const char* afterProcessKill;
  };
  // The expected strings are compared with content("file") + "|" + content("old"). In the second
  // case only "abc" was synced, so a power loss leaves "abc|durable", while a process kill keeps
  // the later append too: "abcdef|durable".
  const Case cases[] = {
      {"new file, folder not synced", [this] { createFile("file", "abc"); }, "(none)|durable",
       "abc|durable"},
      {"new file, folder synced",
       [this] {
         createFile("file", "abc", "def");
         syncRoot();
       },
       "abc|durable", "abcdef|durable"},
      {"rename over a file, folder not synced",
       [this] {
         createFile("file", "new");
         ASSERT_TRUE(files_->rename(root_ / "file", root_ / "old").ok());
       },
       "(none)|durable", "(none)|new"},
      {"rename over a file, folder synced",
       [this] {
         createFile("file", "new");
         ASSERT_TRUE(files_->rename(root_ / "file", root_ / "old").ok());
         syncRoot();
       },
       "(none)|new", "(none)|new"},
      {"removal, folder not synced",
       [this] { ASSERT_TRUE(files_->removeItem(root_ / "old").ok()); }, "(none)|durable",
       "(none)|(none)"},
      {"removal, folder synced",
       [this] {
         ASSERT_TRUE(files_->removeItem(root_ / "old").ok());
         syncRoot();
       },
       "(none)|(none)", "(none)|(none)"},
  };
  for (const Crash crash : {Crash::kPowerLoss, Crash::kProcessKill}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      c.change();
      files_->restart(crash);
      EXPECT_EQ(content("file") + "|" + content("old"),
                crash == Crash::kPowerLoss ? c.afterPowerLoss : c.afterProcessKill);
      fs::remove(root_ / "file");
      write("old", "durable");
      // The two lines above changed the disk behind the double. A process-kill restart takes the
      // tree as it stands for durable; a power-loss restart would cut it back to what the last
      // case left, for instance to no "old" after a synced removal.
      files_->restart(Crash::kProcessKill);  // the next case starts from here, durably
    }
  }
}

TEST_F(CrashingFileManagerTest, RemovedFolderComesBackWithItsDurableContent) {
  ASSERT_TRUE(files_->createFolder(root_ / "folder").ok());
  syncRoot();
  // "lost" is appended after the sync, so only "kept" is durable content. The removal below is
  // never synced in the root, so the folder returns with just that.
  createFile("folder/inner", "kept", "lost");
  ASSERT_TRUE(files_->syncFolder(root_ / "folder").ok());
  ASSERT_TRUE(files_->removeItem(root_ / "folder").ok());
  files_->restart();
  EXPECT_EQ(content("folder/inner"), "kept");
}

TEST_F(CrashingFileManagerTest, FoldersAndCopiesLastOnlyOnceTheFolderHoldingThemIsSynced) {
  // Neither folder exists yet, so this one call has to make "a" as well as "b".
  ASSERT_TRUE(files_->createFolder(root_ / "a" / "b").ok());
  createFile("a/b/x", "x");
  ASSERT_TRUE(files_->syncFolder(root_ / "a" / "b").ok());
  files_->restart();
  EXPECT_FALSE(fs::exists(root_ / "a")) << "the entry of a in the root was never synced";

  ASSERT_TRUE(files_->createFolder(root_ / "a" / "b").ok());
  createFile("a/b/x", "x");
  // Each sync covers only the entries directly in that folder: b holds x, a holds b, and the root
  // holds a. Leaving out one of them would break the chain and lose x.
  for (const Path& folder : {root_ / "a" / "b", root_ / "a", root_}) {
    ASSERT_TRUE(files_->syncFolder(folder).ok());
  }
  ASSERT_TRUE(files_->copyFolder(root_ / "a", root_ / "copy").ok());
  EXPECT_EQ(files_->durableFiles(),
            (std::map<Path, std::string>{{"a/b/x", "x"}, {"old", "durable"}}));
  files_->restart();
  EXPECT_EQ(content("a/b/x"), "x");
  EXPECT_FALSE(fs::exists(root_ / "copy"));

  ASSERT_TRUE(files_->copyFolder(root_ / "a", root_ / "copy").ok());
  syncRoot();
  files_->restart();
  EXPECT_EQ(content("copy/b/x"), "x");
}

TEST_F(CrashingFileManagerTest, PowerGoesAfterTheChosenNumberOfChangingCalls) {
  // Two changing calls pass, "one" and "two", and the third cuts the power. That refused call is
  // counted as well, hence the 3 expected below, while the reads add nothing.
  files_->losePowerAfter(2);
  EXPECT_TRUE(files_->readFile(root_ / "old").ok());  // reads are not counted
  EXPECT_TRUE(files_->createFolder(root_ / "one").ok());
  EXPECT_TRUE(files_->createFolder(root_ / "two").ok());
  EXPECT_FALSE(files_->powerLost());
  EXPECT_FALSE(files_->createFolder(root_ / "three").ok());
  EXPECT_TRUE(files_->powerLost());
  EXPECT_FALSE(fs::exists(root_ / "three"));
  EXPECT_FALSE(files_->readFile(root_ / "old").ok());
  EXPECT_EQ(files_->itemKind(root_ / "old"), ItemKind::kNone);
  EXPECT_EQ(files_->changingCalls(), 3);
  // No folder was synced, so a power-loss restart would drop "one" and "two" as well.
  files_->restart(Crash::kProcessKill);
  EXPECT_FALSE(files_->powerLost());
  EXPECT_TRUE(fs::exists(root_ / "two"));
  EXPECT_FALSE(fs::exists(root_ / "three"));
  EXPECT_TRUE(files_->createFolder(root_ / "three").ok());
}

TEST_F(CrashingFileManagerTest, KeepsModificationDatesOfDurableFiles) {
  // Dates are read through linux_ so that they are the real ones on disk. Nothing is appended to
  // "file" after its sync, as later bytes could move its date away from the one the model keeps.
  const FileTime before = linux_.modificationDate(root_ / "old").value();
  createFile("file", "abc");
  syncRoot();
  const FileTime written = linux_.modificationDate(root_ / "file").value();
  files_->restart();
  EXPECT_EQ(linux_.modificationDate(root_ / "old").value(), before);
  EXPECT_EQ(linux_.modificationDate(root_ / "file").value(), written);
}

// The atomic write is the model's reference user: cut off after any of its
// calls, it leaves the old content or the new one, and once it returned
// success the new one survives.
TEST_F(CrashingFileManagerTest, AtomicWriteLeavesOldOrNewContentWhereverThePowerGoes) {
  // Each round allows one more changing call than the last, starting with none. The loop ends with
  // the first round that finishes with the power still on, so every cut point of the write has
  // been tried by then.
  for (int calls = 0;; ++calls) {
    SCOPED_TRACE(calls);
    files_->losePowerAfter(calls);
    const bool succeeded = writeTextFileAtomically(*files_, root_ / "old", "new").ok();
    // Read before restart(), which brings the power back and clears the answer.
    const bool wasCut = files_->powerLost();
    files_->restart();
    if (succeeded) {
      EXPECT_EQ(content("old"), "new");
    } else {
      EXPECT_TRUE(content("old") == "durable" || content("old") == "new") << content("old");
    }
    // Only "old" may remain, so anything a cut write leaves beside it fails the test.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
    write("old", "durable");
    files_->restart(Crash::kProcessKill);
    if (!wasCut) break;
  }
}

}  // namespace
}  // namespace strivora::platform
