/*
 * Checks the errno mapping and the wording of the errors with fixed example paths, without
 * touching the file system. One test runs a table of errno values through both kinds of access;
 * the other compares description texts.
 */
#include "platform/files/posix_file_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace strivora::platform {
namespace {

struct CodeCase {
  int posixError;
  std::int64_t readCode;
  std::int64_t writeCode;
};

TEST(FileErrorCodeTest, MapsErrnoForReadsAndWrites) {
  // Permission errors differ between reading and writing, and so do errno values without a code of
  // their own: EIO, EISDIR and ENOTSUP fall back to 256 or 512.
  const CodeCase cases[] = {
      {ENOENT, 4, 4},     {ENOTDIR, 4, 4},     {EACCES, 257, 513}, {EPERM, 257, 513},
      {ENOSPC, 640, 640}, {EDQUOT, 640, 640},  {EEXIST, 516, 516}, {EIO, 256, 512},
      {EISDIR, 256, 512}, {ENOTSUP, 256, 512},
  };
  for (const CodeCase& c : cases) {
    EXPECT_EQ(fileErrorCode(c.posixError, FileAccess::kRead), c.readCode) << c.posixError;
    EXPECT_EQ(fileErrorCode(c.posixError, FileAccess::kWrite), c.writeCode) << c.posixError;
    const PlatformError error = fileError(c.posixError, "/data/file", FileAccess::kRead);
    EXPECT_EQ(error.code, c.readCode) << c.posixError;
    EXPECT_EQ(error.posixError, c.posixError);
  }
}

TEST(FileErrorTest, DescribesEachCodeWithTheFileAndFolderNames) {
  const std::filesystem::path path = "/data/Store/manifest.json";
  // 28 is the number of ENOSPC on Linux, so the expected text holds for that platform.
  EXPECT_EQ(fileError(ENOSPC, path, FileAccess::kWrite).description,
            "Error Domain=NSCocoaErrorDomain Code=640 \"The file “manifest.json” couldn’t be saved "
            "because there isn’t enough space.\" UserInfo={NSFilePath=/data/Store/manifest.json, "
            "NSUnderlyingError={Error Domain=NSPOSIXErrorDomain Code=28 \"No space left on "
            "device\"}}");
  // The folder is named by the last component of the parent path, “Store”, not by /data/Store.
  EXPECT_NE(fileError(EACCES, path, FileAccess::kWrite)
                .description.find("You don’t have permission to save the file “manifest.json” in "
                                  "the folder “Store”."),
            std::string::npos);
  EXPECT_NE(fileError(EACCES, path, FileAccess::kRead)
                .description.find("you don’t have permission to view it"),
            std::string::npos);
}

}  // namespace
}  // namespace strivora::platform
