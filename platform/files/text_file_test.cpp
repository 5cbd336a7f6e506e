/*
 * Checks encoding detection and temporary names with tables of cases, and atomic writing against
 * real files in a fresh folder for each test. The write tests go either straight to the Linux file
 * manager or through a wrapper around it that logs each call and can be told to fail one. Results
 * are then read back with plain streams and a directory listing, which bypass the wrapper and so
 * add nothing to its log.
 */
#include "platform/files/text_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/fakes/failing_file_manager.h"
#include "platform/files/linux_file_manager.h"

namespace strivora::platform {
namespace {

using namespace std::string_literals;

// --- Encoding detection -----------------------------------------------------

struct EncodingCase {
  const char* name;
  std::string bytes;
  std::uint64_t encoding;
  std::string text;  // what detection returns as the text
};

TEST(DetectEncodingTest, ByteOrderMarksThenStrictUTF8ThenLatin1) {
  const std::string smile = "\xF0\x9F\x98\x80";
  // Cases with a NUL byte need the s suffix: without it the string would end at the first NUL, and
  // the UTF-32 LE case would shrink to FF FE and be detected as UTF-16. A hex escape also takes in
  // every hex digit after it, so text starting with 0-9 or a-f needs a separate literal.
  const EncodingCase cases[] = {
      {"empty", "", kEncodingUTF8, ""},
      {"ascii", "{\"a\":1}", kEncodingUTF8, "{\"a\":1}"},
      {"nul is valid UTF-8", "a\0b"s, kEncodingUTF8, "a\0b"s},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC" + smile, kEncodingUTF8,
       "\xC3\xA9\xE2\x82\xAC" + smile},
      {"edges: U+D7FF U+E000 U+FFFF U+10FFFF",
       "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", kEncodingUTF8,
       "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      {"UTF-8 mark is dropped", "\xEF\xBB\xBF{}", kEncodingUTF8, "{}"},
      {"UTF-8 mark alone", "\xEF\xBB\xBF", kEncodingUTF8, ""},
      {"UTF-8 mark before bad bytes", "\xEF\xBB\xBF\xE9", kEncodingISOLatin1, "\xEF\xBB\xBF\xE9"},
      {"UTF-16 BE mark", "\xFE\xFF\x00\x7B"s, kEncodingUTF16, "\xFE\xFF\x00\x7B"s},
      {"UTF-16 LE mark", "\xFF\xFE\x7B\x00"s, kEncodingUTF16, "\xFF\xFE\x7B\x00"s},
      {"UTF-16 mark alone", "\xFF\xFE", kEncodingUTF16, "\xFF\xFE"},
      {"UTF-32 BE mark", "\x00\x00\xFE\xFF\x00\x00\x00\x7B"s, kEncodingUTF32,
       "\x00\x00\xFE\xFF\x00\x00\x00\x7B"s},
      {"UTF-32 LE mark wins over UTF-16 LE", "\xFF\xFE\x00\x00\x7B\x00\x00\x00"s, kEncodingUTF32,
       "\xFF\xFE\x00\x00\x7B\x00\x00\x00"s},
      {"Latin 1", "caf\xE9", kEncodingISOLatin1, "caf\xE9"},
      {"lone FF is no mark", "\xFF", kEncodingISOLatin1, "\xFF"},
      {"lone continuation", "a\x80", kEncodingISOLatin1, "a\x80"},
      {"overlong C0", "\xC0\xAF", kEncodingISOLatin1, "\xC0\xAF"},
      {"overlong C1", "\xC1\xBF", kEncodingISOLatin1, "\xC1\xBF"},
      {"overlong three bytes", "\xE0\x9F\xBF", kEncodingISOLatin1, "\xE0\x9F\xBF"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", kEncodingISOLatin1, "\xF0\x8F\xBF\xBF"},
      {"surrogate D800", "\xED\xA0\x80", kEncodingISOLatin1, "\xED\xA0\x80"},
      {"surrogate DFFF", "\xED\xBF\xBF", kEncodingISOLatin1, "\xED\xBF\xBF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kEncodingISOLatin1, "\xF4\x90\x80\x80"},
      {"F5 lead", "\xF5\x80\x80\x80", kEncodingISOLatin1, "\xF5\x80\x80\x80"},
      {"truncated at end", "ab\xE2\x82", kEncodingISOLatin1, "ab\xE2\x82"},
      {"truncated four bytes", "\xF0\x9F\x98", kEncodingISOLatin1, "\xF0\x9F\x98"},
      {"truncated in the middle", "\xE2\x82z", kEncodingISOLatin1, "\xE2\x82z"},
      {"lead byte in third place", "\xE2\x82\xC3x", kEncodingISOLatin1, "\xE2\x82\xC3x"},
      {"bad third byte", "\xF0\x9F\x41\x80", kEncodingISOLatin1, "\xF0\x9F\x41\x80"},
  };
  for (const EncodingCase& c : cases) {
    // detectEncoding takes its argument by value, so the case keeps its bytes even though the
    // function moves from its own copy.
    const DecodedText decoded = detectEncoding(c.bytes);
    EXPECT_EQ(decoded.encoding, c.encoding) << c.name;
    EXPECT_EQ(decoded.text, c.text) << c.name;
  }
}

// --- Temporary names --------------------------------------------------------

TEST(AtomicWriteTemporaryNameTest, RecognizesOnlyTheNamesWritesUse) {
  // The last marker counts, so ".a.tmp-1-2.tmp-3-4" is the temporary name for a target called
  // "a.tmp-1-2". In "..tmp-1-2" the marker sits at index 1, which leaves no target name after the
  // dot. The suffix splits at its first dash: "1-2-3" leaves "2-3", which is not all hexadecimal,
  // and "2A" fails because the counter is written in lowercase.
  const std::pair<const char*, bool> cases[] = {
      {".manifest.json.tmp-4711-2a", true},
      {".a.tmp-1-0", true},
      {".a.tmp-1-2.tmp-3-4", true},
      {"manifest.json", false},
      {"a.tmp-1-2", false},
      {".tmp-1-2", false},
      {"..tmp-1-2", false},
      {".a.tmp-1-", false},
      {".a.tmp--2", false},
      {".a.tmp-x-2", false},
      {".a.tmp-1-2A", false},
      {".a.tmp-1-2-3", false},
      {".a.tmp-12", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(isAtomicWriteTemporaryName(name), expected) << name;
  }
}

// --- Reading and writing files ----------------------------------------------

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array rather than a pointer to a literal, because mkdtemp writes the folder name it chose
    // over the X characters.
    char pattern[] = "/tmp/strivora-text-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    target_ = root_ / "manifest.json";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void write(const Path& path, const std::string& content) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and can be read or replaced at once.
    std::ofstream(path, std::ios::binary) << content;
  }
  // Answers an empty string for a missing file as well as for an empty one, so a test that expects
  // "" needs entries() to show that the file exists.
  std::string read(const Path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  // Hidden names are listed too, which is how a leftover temporary file would show up. The order
  // is unspecified, so a test expecting several names could not rely on ElementsAre.
  std::vector<std::string> entries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  Path root_;
  Path target_;
  LinuxFileManager linux_;
  // Must stay below linux_: members are initialized in the order of declaration, and this one is
  // built from it.
  FailingFileManager files_{linux_};
};

TEST_F(TextFileTest, AtomicWriteCreatesOrReplacesAndLeavesOnlyTheTarget) {
  ASSERT_TRUE(writeTextFileAtomically(linux_, target_, "first").ok());
  EXPECT_EQ(read(target_), "first");
  ASSERT_TRUE(writeTextFileAtomically(linux_, target_, "second, longer").ok());
  EXPECT_EQ(read(target_), "second, longer");
  // An empty text is still written as one empty piece, so the longer old content gives way to an
  // empty file.
  ASSERT_TRUE(writeTextFileAtomically(linux_, target_, "").ok());
  EXPECT_EQ(read(target_), "");
  EXPECT_THAT(entries(), ::testing::ElementsAre("manifest.json"));
}

TEST_F(TextFileTest, AtomicWriteSyncsTheFileBeforeTheRenameAndTheFolderAfter) {
  ASSERT_TRUE(writeTextFileAtomically(files_, target_, "new").ok());
  const std::vector<FileCall> log = files_.log();
  std::vector<FileOperation> order;
  for (const FileCall& call : log) order.push_back(call.operation);
  // An assertion that stops the test, since the fixed indexes below rely on exactly these six
  // calls. The text arrives as one piece list, hence the single append.
  ASSERT_THAT(order, ::testing::ElementsAre(FileOperation::kCreateFile, FileOperation::kAppend,
                                            FileOperation::kSyncFile, FileOperation::kCloseFile,
                                            FileOperation::kRename, FileOperation::kSyncFolder));
  const Path temporary = log.front().path;
  EXPECT_EQ(temporary.parent_path(), root_);
  EXPECT_TRUE(isAtomicWriteTemporaryName(temporary.filename().string()));
  EXPECT_EQ(log[4].path, temporary);
  EXPECT_EQ(log[4].to, target_);
  EXPECT_EQ(log[5].path, root_);
}

TEST_F(TextFileTest, FailureAtAnyStepBeforeTheRenameKeepsTheOldFileWhole) {
  const FileOperation steps[] = {FileOperation::kCreateFile, FileOperation::kAppend,
                                 FileOperation::kSyncFile, FileOperation::kCloseFile,
                                 FileOperation::kRename};
  for (FileOperation step : steps) {
    // Restores the old content for each round, so that every step is tested as a replacement.
    write(target_, "old content");
    files_.failOn(step, outOfSpaceError(target_));
    // Out of space is not the "already exists" error, so a failed creation is not retried. From
    // the append on, a temporary file exists and must be removed; a failed close counts as a
    // failed write although append and sync succeeded.
    Result<void> written = writeTextFileAtomically(files_, target_, "new content");
    ASSERT_FALSE(written.ok()) << static_cast<int>(step);
    EXPECT_EQ(written.error().code, kFileWriteOutOfSpace) << static_cast<int>(step);
    EXPECT_EQ(read(target_), "old content") << static_cast<int>(step);
    EXPECT_THAT(entries(), ::testing::ElementsAre("manifest.json")) << static_cast<int>(step);
    // Keeps one step's failure from reaching the next round.
    files_.clearFailures();
  }
}

TEST_F(TextFileTest, FailedFolderSyncReportsTheErrorWithTheNewContentInPlace) {
  write(target_, "old content");
  files_.failOn(FileOperation::kSyncFolder, ioError(root_));
  // The rename is already done when the folder sync fails, so nothing is rolled back and no
  // temporary file remains to remove.
  Result<void> written = writeTextFileAtomically(files_, target_, "new content");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().code, kFileWriteUnknown);
  EXPECT_EQ(read(target_), "new content");
  EXPECT_THAT(entries(), ::testing::ElementsAre("manifest.json"));
}

TEST_F(TextFileTest, ExistingTemporaryNameIsRetriedWithANewName) {
  files_.failOn(FileOperation::kCreateFile, fileExistsError(target_));
  ASSERT_TRUE(writeTextFileAtomically(files_, target_, "new").ok());
  EXPECT_EQ(read(target_), "new");
  const std::vector<FileCall> log = files_.log();
  ASSERT_GE(log.size(), 2u);
  // The process id is the same in both names; the counter, which goes up with each attempt, makes
  // them differ.
  EXPECT_NE(log[0].path, log[1].path);
}

TEST_F(TextFileTest, GivesUpWhenEveryTemporaryNameExists) {
  write(target_, "old content");
  // The failure has to outlast all eight attempts to create a file. The eighth error is then
  // returned as it is, before there is a file to append to.
  files_.failOn(FileOperation::kCreateFile, fileExistsError(target_), 0, true);
  Result<void> written = writeTextFileAtomically(files_, target_, "new");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().code, kFileWriteFileExists);
  EXPECT_EQ(read(target_), "old content");
  EXPECT_EQ(files_.calls(FileOperation::kRename), 0);
}

}  // namespace
}  // namespace strivora::platform
