/*
 * Builds an error in two steps: errno and the kind of access give a Foundation code, and that code
 * then picks the sentence. The sentence never looks at errno itself, so code and wording cannot
 * disagree. The text around it carries the full path and the system's own message for the errno.
 */
#include "platform/files/posix_file_error.h"

#include <string>
#include <system_error>

namespace strivora::platform {
namespace {

std::string quoted(const std::filesystem::path& path) {
  // Keeps the last path component: "/x/a.json" gives “a.json”, while a path ending in a slash, or
  // an empty one, gives empty quotes.
  return "“" + path.filename().string() + "”";
}

// What Foundation says for each code, in its own words.
std::string reason(std::int64_t code, const std::filesystem::path& path) {
  const std::string file = "The file " + quoted(path);
  switch (code) {
    case kFileNoSuchFile:
      return file + " couldn’t be opened because there is no such file.";
    case kFileReadNoPermission:
      return file + " couldn’t be opened because you don’t have permission to view it.";
    case kFileWriteNoPermission:
      return "You don’t have permission to save the file " + quoted(path) + " in the folder " +
             quoted(path.parent_path()) + ".";
    case kFileWriteFileExists:
      return file + " couldn’t be saved in the folder " + quoted(path.parent_path()) +
             " because a file with the same name already exists.";
    case kFileWriteOutOfSpace:
      return file + " couldn’t be saved because there isn’t enough space.";
    case kFileReadUnknown:
      return file + " couldn’t be opened.";
    default:
      return file + " couldn’t be saved.";
  }
}

}  // namespace

// Access matters for EACCES, EPERM and the default. ENOENT gives kFileNoSuchFile for a write too,
// so its sentence then says "opened".
std::int64_t fileErrorCode(int posixError, FileAccess access) {
  const bool read = access == FileAccess::kRead;
  switch (posixError) {
    case ENOENT:
    case ENOTDIR:
      return kFileNoSuchFile;
    case EACCES:
    case EPERM:
      return read ? kFileReadNoPermission : kFileWriteNoPermission;
    case ENOSPC:
    case EDQUOT:
      return kFileWriteOutOfSpace;
    case EEXIST:
      return kFileWriteFileExists;
    default:
      return read ? kFileReadUnknown : kFileWriteUnknown;
  }
}

PlatformError fileError(int posixError, const std::filesystem::path& path, FileAccess access) {
  const std::int64_t code = fileErrorCode(posixError, access);
  // ENOSPC and EDQUOT share one code and sentence; the underlying error still tells them apart.
  std::string description =
      "Error Domain=NSCocoaErrorDomain Code=" + std::to_string(code) + " \"" + reason(code, path) +
      "\" UserInfo={NSFilePath=" + path.string() +
      ", NSUnderlyingError={Error Domain=NSPOSIXErrorDomain Code=" + std::to_string(posixError) +
      " \"" + std::generic_category().message(posixError) + "\"}}";
  return PlatformError{code, std::move(description), posixError};
}

}  // namespace strivora::platform
