/*
 * Runs the Linux file manager against a real temporary folder and checks its results through
 * std::filesystem and raw system calls, so the manager is not its own witness. The base fixture
 * makes a new folder for each test and removes it afterwards; two derived fixtures add a source
 * tree to copy and a folder that accepts extended attributes. Tests build their tree with the
 * fixture's helpers, call the manager, then look at the disk or at the error's code and errno.
 * Failures that share a pattern are gathered in tables of lambdas, which failureOf() brings to one
 * return type.
 */
#include "platform/files/linux_file_manager.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace strivora::platform {
namespace {

using ::testing::UnorderedElementsAre;

// Gives each test its own empty folder and a manager without a confining folder. Tests about
// confinement build a second manager themselves, once the folder it is to be confined to exists.
class LinuxFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array rather than a pointer to a literal, because mkdtemp() writes the chosen name over
    // the six X characters in place.
    char pattern[] = "/tmp/strivora-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  // remove_all() deletes links without following them, so links that tests leave behind do no harm
  // to their targets.
  void TearDown() override { std::filesystem::remove_all(root_); }

  // `relative` must not start with a slash: joining an absolute path with operator/ drops root_
  // and yields that path alone.
  Path at(const std::string& relative) const { return root_ / relative; }

  // Replaces the content if the file exists. The parent folder must be there already; a failed
  // write is not reported here and shows up only in later checks.
  void write(const std::string& relative, const std::string& content) {
    std::ofstream(at(relative), std::ios::binary) << content;
  }
  // A file that cannot be opened reads as an empty string, so comparing with "" does not by itself
  // prove that the file exists.
  std::string read(const Path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  Path root_;
  // Constructed before SetUp() runs, which works because it takes nothing from root_; tests hand
  // it absolute paths.
  LinuxFileManager files_;
};

// --- Errors -----------------------------------------------------------------

struct ErrorCase {
  const char* name;
  // Receives the fixture's manager and root folder as arguments, so the table's lambdas need no
  // captures.
  std::function<PlatformError(LinuxFileManager&, const Path&)> call;
  std::int64_t code;
};

// Turns success into a PlatformError as well, so a call that wrongly succeeds fails the comparison
// of codes instead of reaching error() on a result that has none. Uses nothing but ok() and
// error(), and therefore takes Result<void> too.
template <typename T>
PlatformError failureOf(Result<T> result) {
  return result.ok() ? PlatformError{0, "succeeded"} : result.error();
}

// Pins the codes as plain numbers, where other tests compare with the named constants. Here 4
// answers a missing item and also a path that needs a folder where a file stands, 516 a target
// that is already taken, and 256 an attempt to read a folder as a file. The cases share one small
// tree, which stays as it was because each of them is expected to fail.
TEST_F(LinuxFileManagerTest, FailuresCarryFoundationCodes) {
  write("file", "x");
  std::filesystem::create_directory(at("folder"));
  const std::vector<ErrorCase> cases = {
      {"read missing", [](auto& f, auto& r) { return failureOf(f.readFile(r / "nope")); }, 4},
      {"read below a file",
       [](auto& f, auto& r) { return failureOf(f.readFile(r / "file" / "x")); }, 4},
      {"read a folder", [](auto& f, auto& r) { return failureOf(f.readFile(r / "folder")); }, 256},
      {"list missing", [](auto& f, auto& r) { return failureOf(f.listFolder(r / "nope")); }, 4},
      {"list a file", [](auto& f, auto& r) { return failureOf(f.listFolder(r / "file")); }, 4},
      {"remove missing", [](auto& f, auto& r) { return failureOf(f.removeItem(r / "nope")); }, 4},
      {"rename missing",
       [](auto& f, auto& r) { return failureOf(f.rename(r / "nope", r / "other")); }, 4},
      {"create existing file", [](auto& f, auto& r) { return failureOf(f.createFile(r / "file")); },
       516},
      {"create over a folder",
       [](auto& f, auto& r) { return failureOf(f.createFile(r / "folder")); }, 516},
      {"create in missing folder",
       [](auto& f, auto& r) { return failureOf(f.createFile(r / "nope" / "file")); }, 4},
      {"create folder over a file",
       [](auto& f, auto& r) { return failureOf(f.createFolder(r / "file")); }, 516},
      {"sync missing folder", [](auto& f, auto& r) { return failureOf(f.syncFolder(r / "nope")); },
       4},
      {"exclude missing item",
       [](auto& f, auto& r) { return failureOf(f.setExcludedFromBackup(r / "nope", true)); }, 4},
      {"copy to existing",
       [](auto& f, auto& r) { return failureOf(f.copyFolder(r / "folder", r / "file")); }, 516},
      {"copy from missing",
       [](auto& f, auto& r) { return failureOf(f.copyFolder(r / "nope", r / "copy")); }, 4},
      {"copy into missing folder",
       [](auto& f, auto& r) { return failureOf(f.copyFolder(r / "folder", r / "nope" / "c")); }, 4},
  };
  // EXPECT rather than ASSERT, so one wrong case does not hide those after it; the name tells
  // which one failed.
  for (const ErrorCase& c : cases) {
    const PlatformError error = c.call(files_, root_);
    EXPECT_EQ(error.code, c.code) << c.name;
    EXPECT_NE(error.posixError, 0) << c.name << ": the system's error number is kept";
  }
}

// Compares the whole text, curly quotes included. The sentence names just the last part of the
// path, while NSFilePath carries it in full; the underlying code 2 is ENOENT.
TEST_F(LinuxFileManagerTest, ErrorDescriptionNamesThePathAndThePosixError) {
  const Path missing = at("manifest.json");
  EXPECT_EQ(files_.readFile(missing).error().description,
            "Error Domain=NSCocoaErrorDomain Code=4 \"The file “manifest.json” couldn’t be "
            "opened because there is no such file.\" UserInfo={NSFilePath=" +
                missing.string() +
                ", NSUnderlyingError={Error Domain=NSPOSIXErrorDomain Code=2 \"No such file or "
                "directory\"}}");
  EXPECT_EQ(files_.readFile(missing).error().posixError, ENOENT);
}

TEST_F(LinuxFileManagerTest, PermissionFailuresDifferForReadAndWrite) {
  // Root passes the kernel's checks of mode bits, so both calls below would succeed and the test
  // would fail for no fault of the manager.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  write("secret", "x");
  // Stays empty on purpose of the cleanup: deleting an empty folder needs write permission on its
  // parent, but an entry inside a 0555 folder could not be deleted by TearDown().
  std::filesystem::create_directory(at("locked"));
  ::chmod(at("secret").c_str(), 0);
  ::chmod(at("locked").c_str(), 0555);
  EXPECT_EQ(files_.readFile(at("secret")).error().code, kFileReadNoPermission);
  // Mode 0555 still lets the path be searched, so what fails is adding the entry, and the error is
  // the one for writing.
  EXPECT_EQ(files_.createFile(at("locked") / "new").error().code, kFileWriteNoPermission);
}

// --- Folders and items ------------------------------------------------------

TEST_F(LinuxFileManagerTest, ItemKindFollowsNoLink) {
  write("file", "x");
  std::filesystem::create_directory(at("folder"));
  // The target is relative, and is resolved from the folder that holds the link, not from the
  // working folder.
  std::filesystem::create_symlink("folder", at("link-to-folder"));
  std::filesystem::create_symlink("nowhere", at("dangling"));
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);

  EXPECT_EQ(files_.itemKind(at("file")), ItemKind::kFile);
  EXPECT_EQ(files_.itemKind(at("folder")), ItemKind::kFolder);
  EXPECT_EQ(files_.itemKind(at("link-to-folder")), ItemKind::kLink);
  // A check that followed the link would find nothing and answer kNone, as for the missing item
  // below.
  EXPECT_EQ(files_.itemKind(at("dangling")), ItemKind::kLink);
  EXPECT_EQ(files_.itemKind(at("missing")), ItemKind::kNone);
  EXPECT_EQ(files_.itemKind(at("pipe")), ItemKind::kOther);
}

// What is not a regular file is refused at once, before anything is read:
// a pipe with no writer, a device that never ends, a link, a folder.
TEST_F(LinuxFileManagerTest, ReadFileReadsOnlyRegularFilesAndNeverWaits) {
  write("outside", "not to be read");
  std::filesystem::create_symlink(at("outside"), at("link"));
  std::filesystem::create_directory(at("folder"));
  // A plain blocking open of this pipe for reading would wait for a writer that never comes, and
  // the test would hang instead of failing.
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  // /dev/null matters beside /dev/zero: reading it would end at once with empty content and look
  // like success, so the refusal has to come from the kind of item.
  for (const Path& path :
       {at("link"), at("folder"), at("pipe"), Path("/dev/zero"), Path("/dev/null")}) {
    SCOPED_TRACE(path.string());
    Result<std::string> read = files_.readFile(path);
    // ASSERT, since the next line calls error(), which needs a failed result.
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, kFileReadUnknown);
  }
  // All five share one Foundation code; errno is what tells the link apart.
  EXPECT_EQ(files_.readFile(at("link")).error().posixError, ELOOP);
}

// A manager confined to a container follows no link below it, wherever on a
// path the link is; what the link points to is never read, written or
// removed.
TEST_F(LinuxFileManagerTest, AConfinedManagerFollowsNoLinkBelowItsFolder) {
  std::filesystem::create_directories(at("elsewhere/sub"));
  write("elsewhere/sub/file", "outside");
  write("elsewhere/file", "outside");
  std::filesystem::create_directories(at("container/real"));
  std::filesystem::create_symlink(at("elsewhere"), at("container/linked"));
  // Made after the container exists, because the confining folder is opened once, during
  // construction.
  LinuxFileManager confined(at("container"));
  const Path through = at("container/linked/sub");
  // A fingerprint of everything outside: both files' contents and the number of entries below
  // `elsewhere`. At first that is "outsideoutside3", counting sub, sub/file and file; a created
  // entry would make it 4, a removed one 2.
  const auto outside = [this] {
    return read(at("elsewhere/sub/file")) + read(at("elsewhere/file")) +
           std::to_string(
               std::distance(std::filesystem::recursive_directory_iterator(at("elsewhere")),
                             std::filesystem::recursive_directory_iterator()));
  };
  const std::string before = outside();

  // The last part is an ordinary file; kLink comes from `linked` further up the path.
  EXPECT_EQ(confined.itemKind(through / "file"), ItemKind::kLink);
  EXPECT_EQ(confined.itemKind(at("container/linked")), ItemKind::kLink);
  EXPECT_EQ(confined.itemKind(at("container/real")), ItemKind::kFolder);
  // One entry for each refused call. The expected code follows the side that meets the link: calls
  // that read, and a copy whose source is the link, give kFileReadUnknown; calls that change
  // something, and a copy or rename whose target lies behind the link, give kFileWriteUnknown.
  const struct {
    const char* name;
    std::function<PlatformError()> call;
    std::int64_t code;
  } cases[] = {
      {"readFile", [&] { return failureOf(confined.readFile(through / "file")); },
       kFileReadUnknown},
      {"listFolder", [&] { return failureOf(confined.listFolder(through)); }, kFileReadUnknown},
      {"listFolder of the link",
       [&] { return failureOf(confined.listFolder(at("container/linked"))); }, kFileReadUnknown},
      {"modificationDate", [&] { return failureOf(confined.modificationDate(through / "file")); },
       kFileReadUnknown},
      {"createFolder", [&] { return failureOf(confined.createFolder(through / "new")); },
       kFileWriteUnknown},
      {"createFolder on the link",
       [&] { return failureOf(confined.createFolder(at("container/linked"))); }, kFileWriteUnknown},
      {"createFile", [&] { return failureOf(confined.createFile(through / "new")); },
       kFileWriteUnknown},
      {"removeItem", [&] { return failureOf(confined.removeItem(through / "file")); },
       kFileWriteUnknown},
      {"rename into",
       [&] { return failureOf(confined.rename(at("container/real"), through / "moved")); },
       kFileWriteUnknown},
      {"copyFolder out",
       [&] { return failureOf(confined.copyFolder(at("container/real"), through / "copy")); },
       kFileWriteUnknown},
      {"copyFolder of the link",
       [&] { return failureOf(confined.copyFolder(at("container/linked"), at("container/copy"))); },
       kFileReadUnknown},
      {"syncFolder", [&] { return failureOf(confined.syncFolder(through)); }, kFileWriteUnknown},
      {"setExcludedFromBackup",
       [&] { return failureOf(confined.setExcludedFromBackup(through, true)); }, kFileWriteUnknown},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const PlatformError error = each.call();
    EXPECT_EQ(error.code, each.code) << error.description;
    EXPECT_EQ(error.posixError, ELOOP) << error.description;
  }
  // This call returns a bare bool and so has no way to report ELOOP; it answers false.
  EXPECT_FALSE(confined.isExcludedFromBackup(through));
  // Checked after the whole table, so a change made by any of the refused calls shows here.
  EXPECT_EQ(outside(), before);
  EXPECT_FALSE(std::filesystem::exists(at("container/copy")));
  // The container named relatively, "." included.
  const std::filesystem::path working = std::filesystem::current_path();
  // Has to come before the constructor, which fixes the folder that relative paths are taken from.
  // Until the old folder is restored, use EXPECT only: an ASSERT would return early and leave the
  // whole process in a folder that TearDown() deletes.
  std::filesystem::current_path(at("container"));
  LinuxFileManager here(".");
  EXPECT_EQ(here.itemKind("linked/sub/file"), ItemKind::kLink);
  EXPECT_FALSE(here.readFile("./linked/sub/file").ok());
  // Shows that confinement by a relative name refuses links alone, not ordinary paths below the
  // container.
  EXPECT_TRUE(here.createFolder("real/new").ok());
  std::filesystem::current_path(working);
  // Outside the container, and for the container itself, links are followed.
  std::filesystem::create_symlink(at("container"), at("alias"));
  // The confining folder may itself be reached through a link; only what lies below it is held to
  // the rule.
  LinuxFileManager throughAlias(at("alias"));
  EXPECT_EQ(throughAlias.itemKind(at("alias/real")), ItemKind::kFolder);
  // `alias` leads to the container, ".." from there to root_, and so to elsewhere/file, which lies
  // outside the confining folder.
  EXPECT_TRUE(confined.readFile(at("alias/../elsewhere/file")).ok());
}

// A ".." after a link below the container goes up from where the link
// points, outside; judging the path by its text alone would let it through.
TEST_F(LinuxFileManagerTest, AConfinedManagerRefusesDotDotAfterALink) {
  std::filesystem::create_directories(at("elsewhere"));
  std::filesystem::create_directories(at("real"));
  // Both folders named `real` exist, so whichever way the path were resolved the calls would find
  // a parent folder; only the check for links makes them fail.
  std::filesystem::create_directories(at("container/real"));
  std::filesystem::create_symlink(at("elsewhere"), at("container/linked"));
  LinuxFileManager confined(at("container"));
  // The kernel goes from `linked` to `elsewhere`, up to root_, and ends in root_/real. Shortening
  // the text first would cancel "linked/.." and give container/real, which looks harmless.
  const Path escape = at("container/linked/../real");
  Result<std::unique_ptr<WritableFile>> created = confined.createFile(escape / "file");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().posixError, ELOOP);
  EXPECT_EQ(failureOf(confined.createFolder(escape / "sub")).posixError, ELOOP);
  EXPECT_EQ(failureOf(confined.readFile(escape / "file")).posixError, ELOOP);
  // root_/real is where an escaped file or folder would have landed.
  EXPECT_TRUE(std::filesystem::is_empty(at("real")));
}

TEST_F(LinuxFileManagerTest, CreateFolderMakesMissingParentsAndAcceptsAnExistingFolder) {
  // Three levels are missing, and the trailing slash leaves an empty last part in the path, which
  // must not upset the walk over the parents.
  ASSERT_TRUE(files_.createFolder(at("a/b/c/")).ok());
  EXPECT_TRUE(std::filesystem::is_directory(at("a/b/c")));
  EXPECT_TRUE(files_.createFolder(at("a/b")).ok());
  write("a/file", "x");
  // A file in the middle of the path gives the code for a missing item; a file at the very end
  // gives 516 in the table of failures above.
  EXPECT_EQ(files_.createFolder(at("a/file/sub")).error().code, kFileNoSuchFile);
}

TEST_F(LinuxFileManagerTest, RemoveItemRemovesATreeButNotWhatLinksPointTo) {
  std::filesystem::create_directories(at("tree/a/b"));
  std::filesystem::create_directory(at("outside"));
  write("outside/keep", "kept");
  write("tree/a/b/file", "x");
  // Placed deep in the tree, so the removal meets it while descending, where following it would
  // empty `outside`.
  std::filesystem::create_symlink(at("outside"), at("tree/a/link"));

  ASSERT_TRUE(files_.removeItem(at("tree")).ok());
  EXPECT_FALSE(std::filesystem::exists(at("tree")));
  EXPECT_EQ(read(at("outside/keep")), "kept");
}

TEST_F(LinuxFileManagerTest, RemoveItemRemovesAFileAndADanglingLink) {
  write("file", "x");
  std::filesystem::create_symlink("nowhere", at("dangling"));
  EXPECT_TRUE(files_.removeItem(at("file")).ok());
  // A removal that first looked for the target would take this link for a missing item.
  EXPECT_TRUE(files_.removeItem(at("dangling")).ok());
  // Looks at the folder's entries, because exists() follows links and would answer false for a
  // dangling link that was still there.
  EXPECT_TRUE(std::filesystem::is_empty(root_));
}

TEST_F(LinuxFileManagerTest, RenameReplacesAFile) {
  write("new", "new content");
  write("old", "old content");
  // Callers may rely on the target being replaced without removing it first, which is how POSIX
  // rename() treats files.
  ASSERT_TRUE(files_.rename(at("new"), at("old")).ok());
  EXPECT_EQ(read(at("old")), "new content");
  EXPECT_FALSE(std::filesystem::exists(at("new")));
}

TEST_F(LinuxFileManagerTest, ListFolderNamesEveryEntryOnce) {
  write("a", "");
  write(".hidden", "");
  std::filesystem::create_directory(at("sub"));
  Result<std::vector<std::string>> names = files_.listFolder(root_);
  ASSERT_TRUE(names.ok());
  // The order of entries on disk is unspecified, hence the unordered match. It is exact otherwise,
  // so "." and "..", or a name given twice, would fail it.
  EXPECT_THAT(names.value(), UnorderedElementsAre("a", ".hidden", "sub"));
}

TEST_F(LinuxFileManagerTest, ModificationDateHasNanoseconds) {
  write("file", "x");
  // utimensat() takes the access time first and the modification time second. They differ, so
  // reading the wrong one is noticed.
  const timespec times[2] = {{1'600'000'000, 123'456'789}, {1'700'000'000, 987'654'321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("file").c_str(), times, 0), 0);
  const Result<FileTime> date = files_.modificationDate(at("file"));
  ASSERT_TRUE(date.ok());
  // 1,700,000,000 seconds times 10^9 plus 987,654,321: the count starts at the Unix epoch, and
  // rounding to microseconds would lose the final 321.
  EXPECT_EQ(
      std::chrono::duration_cast<std::chrono::nanoseconds>(date.value().time_since_epoch()).count(),
      1'700'000'000'987'654'321);
  EXPECT_EQ(files_.modificationDate(at("missing")).error().code, kFileNoSuchFile);
}

// --- copyFolder -------------------------------------------------------------

class CopyFolderTest : public LinuxFileManagerTest {
 protected:
  // source/
  //   top.json, private (mode 0600), empty/, nested/deeper/value (64 KiB + 3),
  //   nested/link -> ../top.json
  void SetUp() override {
    // Must come first, since at() needs root_.
    LinuxFileManagerTest::SetUp();
    std::filesystem::create_directories(at("source/nested/deeper"));
    std::filesystem::create_directory(at("source/empty"));
    write("source/top.json", "{\"a\":1}");
    write("source/private", "p");
    ::chmod(at("source/private").c_str(), 0600);
    // 65,539 bytes: a copy made in blocks of 64 KiB or less that divide it evenly is left with a
    // tail of 3 bytes, which must not be lost.
    write("source/nested/deeper/value", std::string(64 * 1024 + 3, 'v'));
    std::filesystem::create_symlink("../top.json", at("source/nested/link"));
  }
};

TEST_F(CopyFolderTest, CopiesANestedTree) {
  ASSERT_TRUE(files_.copyFolder(at("source"), at("copy")).ok());

  EXPECT_EQ(read(at("copy/top.json")), "{\"a\":1}");
  EXPECT_EQ(read(at("copy/nested/deeper/value")), std::string(64 * 1024 + 3, 'v'));
  EXPECT_TRUE(std::filesystem::is_directory(at("copy/empty")));
  EXPECT_TRUE(std::filesystem::is_symlink(at("copy/nested/link")));
  // The link's text is kept as it was, so in the copy it leads to copy/top.json rather than back
  // into the source.
  EXPECT_EQ(std::filesystem::read_symlink(at("copy/nested/link")), "../top.json");
  struct stat info;
  ASSERT_EQ(::stat(at("copy/private").c_str(), &info), 0);
  // 0600 is narrower than the 0644 that createFile() asks for, so a copy that forgot the source's
  // bits would normally open the file to others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(read(at("source/top.json")), "{\"a\":1}");
}

TEST_F(CopyFolderTest, KeepsTheModificationDatesOfFiles) {
  // The migration tells folders apart by their manifests' dates.
  const auto date = std::filesystem::file_time_type::clock::now() - std::chrono::hours(30);
  // Thirty hours back, so that a copy left with the time of its own creation cannot match by
  // chance.
  std::filesystem::last_write_time(at("source/top.json"), date);
  ASSERT_TRUE(files_.copyFolder(at("source"), at("copy")).ok());
  EXPECT_EQ(files_.modificationDate(at("copy/top.json")).value(),
            files_.modificationDate(at("source/top.json")).value());
}

TEST_F(CopyFolderTest, FailureRemovesThePartialCopy) {
  // A pipe cannot be copied; whatever was copied before it must go again.
  ASSERT_EQ(::mkfifo(at("source/nested/pipe").c_str(), 0600), 0);
  // The pipe sits in a nested folder, so the failure arises below the top level and the cleanup
  // must still reach up to `copy` itself.
  Result<void> copied = files_.copyFolder(at("source"), at("copy"));
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error().code, kFileReadUnknown);
  EXPECT_FALSE(std::filesystem::exists(at("copy")));
}

// The counterpart of the test before: removing a partial copy must be limited to a target that
// this call created, or a refused copy would delete the caller's data.
TEST_F(CopyFolderTest, ExistingTargetIsLeftAlone) {
  std::filesystem::create_directory(at("copy"));
  write("copy/mine", "mine");
  EXPECT_EQ(files_.copyFolder(at("source"), at("copy")).error().code, kFileWriteFileExists);
  EXPECT_EQ(read(at("copy/mine")), "mine");
  EXPECT_FALSE(std::filesystem::exists(at("copy/top.json")));
}

// Without the refusal, a copy that lists folders as it goes could meet its own output and descend
// into it again and again.
TEST_F(CopyFolderTest, RefusesToCopyAFolderIntoItself) {
  EXPECT_FALSE(files_.copyFolder(at("source"), at("source/nested/copy")).ok());
  EXPECT_FALSE(std::filesystem::exists(at("source/nested/copy")));
}

// --- Writable files ---------------------------------------------------------

TEST_F(LinuxFileManagerTest, CreatedFileHoldsEveryAppendAndMode0644LessUmask) {
  Result<std::unique_ptr<WritableFile>> created = files_.createFile(at("new"));
  ASSERT_TRUE(created.ok());
  WritableFile& file = *created.value();
  const std::string big(200 * 1024, 'b');
  ASSERT_TRUE(file.append("first,").ok());
  ASSERT_TRUE(file.append(big).ok());
  ASSERT_TRUE(file.sync().ok());
  ASSERT_TRUE(file.close().ok());

  EXPECT_EQ(read(at("new")), "first," + big);
  // umask() can be read only by setting it, so it is cleared and put back at once. The change
  // holds for the whole process in between.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info;
  ASSERT_EQ(::stat(at("new").c_str(), &info), 0);
  // With a umask of 022 this expects 0644, with 077 it expects 0600.
  EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask);
}

// Pieces go to the system many at a time: more than one call takes, empty
// ones among them (also where a call's share ends), and long ones, must
// come out joined in order.
TEST_F(LinuxFileManagerTest, AppendedPiecesAreJoinedInOrder) {
  std::vector<std::string> texts;
  for (int i = 0; i < 2500; ++i) {
    // Linux takes at most 1024 pieces in one writev(), so 2500 pieces need at least three calls:
    // 1024, 1024 and 452. Pieces 1023 and 1024 are the last of the first share and the first of
    // the second; the rule on 7 scatters further empty ones at 3, 10, 17 and so on.
    texts.push_back(i % 7 == 3 || i == 1023 || i == 1024 ? std::string() : std::to_string(i) + ",");
  }
  // Falls in the second share, among short pieces, so a partial write there has to resume at the
  // right piece and offset. Set before the views are taken, since assigning later would leave a
  // view pointing at old memory.
  texts[1800] = std::string(300 * 1024, 'l');
  const std::vector<std::string_view> pieces(texts.begin(), texts.end());
  std::string joined;
  for (const std::string& text : texts) joined += text;
  Result<std::unique_ptr<WritableFile>> created = files_.createFile(at("new"));
  ASSERT_TRUE(created.ok());
  WritableFile& file = *created.value();
  ASSERT_TRUE(file.append("first;").ok());
  ASSERT_TRUE(file.appendPieces(pieces).ok());
  // An empty list counts as success and adds nothing, as the comparison below confirms.
  ASSERT_TRUE(file.appendPieces({}).ok());
  ASSERT_TRUE(file.close().ok());
  EXPECT_EQ(read(at("new")), "first;" + joined);
  EXPECT_EQ(file.appendPieces(pieces).error().code, kFileWriteUnknown);
}

TEST_F(LinuxFileManagerTest, ClosedFileRefusesWritesAndClosesOnce) {
  Result<std::unique_ptr<WritableFile>> created = files_.createFile(at("new"));
  ASSERT_TRUE(created.ok());
  ASSERT_TRUE(created.value()->close().ok());
  // A repeated close succeeds without touching the descriptor number, which the system may have
  // given to another file by then.
  EXPECT_TRUE(created.value()->close().ok());
  EXPECT_EQ(created.value()->append("x").error().code, kFileWriteUnknown);
  EXPECT_FALSE(created.value()->sync().ok());
  EXPECT_EQ(read(at("new")), "");
}

TEST_F(LinuxFileManagerTest, ReadFileReturnsEveryByte) {
  std::string content(150 * 1024, '\0');
  // 7 is odd, so i * 7 runs through all 256 byte values before repeating, 600 times over in 150
  // KiB. Zero bytes are among them, so content cut at a NUL would be noticed.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  write("binary", content);
  Result<std::string> read = files_.readFile(at("binary"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), content);
}

// --- Exclude from backup ----------------------------------------------------

class BackupAttributeTest : public LinuxFileManagerTest {
 protected:
  void SetUp() override {
    LinuxFileManagerTest::SetUp();
    std::filesystem::create_directory(at("store"));
    // Tries the file system directly with another attribute name. Only ENOTSUP skips the tests;
    // other errors let them run and fail visibly. The probe is removed again, so each test starts
    // without the backup attribute.
    if (::setxattr(at("store").c_str(), "user.probe", "1", 1, 0) != 0 && errno == ENOTSUP) {
      GTEST_SKIP() << "the file system under /tmp has no user extended attributes";
    }
    ::removexattr(at("store").c_str(), "user.probe");
  }

  // Reads the raw attribute without the manager. getxattr() adds no terminating NUL, so the string
  // is built from the returned size. Every failure becomes nullopt, be it an absent attribute or a
  // value longer than 64 bytes.
  std::optional<std::string> attribute() {
    char value[64];
    const ssize_t size = ::getxattr(at("store").c_str(), kBackupAttributeName, value, sizeof value);
    if (size < 0) return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
  }
};

TEST_F(BackupAttributeTest, SettingWritesFalseAndClearingRemovesTheAttribute) {
  EXPECT_FALSE(files_.isExcludedFromBackup(at("store")));
  ASSERT_TRUE(files_.setExcludedFromBackup(at("store"), true).ok());
  // Exactly five bytes: had the terminating NUL of the constant been stored too, the six-character
  // string would not be equal.
  EXPECT_EQ(attribute(), "false");
  EXPECT_TRUE(files_.isExcludedFromBackup(at("store")));

  ASSERT_TRUE(files_.setExcludedFromBackup(at("store"), false).ok());
  EXPECT_EQ(attribute(), std::nullopt);
  EXPECT_FALSE(files_.isExcludedFromBackup(at("store")));
  // The attribute is already gone here, and clearing it again must not report the system's error
  // for a missing attribute.
  EXPECT_TRUE(files_.setExcludedFromBackup(at("store"), false).ok());
}

TEST_F(BackupAttributeTest, OtherValuesDoNotExclude) {
  // "falsey" begins with the excluding value and "fals" is a beginning of it, so comparing just a
  // prefix, in either direction, would be caught.
  for (const std::string value : {"true", "falsey", "fals"}) {
    // Written with setxattr() because the manager can store no value but the excluding one. Flags
    // of 0 create the attribute or replace the one from the previous round.
    ASSERT_EQ(::setxattr(at("store").c_str(), kBackupAttributeName, value.data(), value.size(), 0),
              0);
    EXPECT_FALSE(files_.isExcludedFromBackup(at("store"))) << value;
  }
}

}  // namespace
}  // namespace strivora::platform
