// Turns a failed POSIX call into the platform error the store reports: the
// Foundation file-error code that matches errno for a read or a write, a
// Foundation-like description naming the path and the underlying POSIX error,
// and errno itself. Also repeats a call that a signal interrupted.
// Every file operation of the Linux layer builds its errors here, so codes and
// wording are the same everywhere. Pure functions, safe from any thread.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "platform/base/result.h"

namespace strivora::platform {

// Whether the failed call was reading or changing the file system; the same
// errno maps to different codes for the two (EACCES is 257 or 513).
enum class FileAccess { kRead, kWrite };

std::int64_t fileErrorCode(int posixError, FileAccess access);

// The full error for `posixError` on `path`, which it keeps as the error's
// posixError; its description is for example
//   Error Domain=NSCocoaErrorDomain Code=4 "The file “a.json” couldn’t be
//   opened because there is no such file." UserInfo={NSFilePath=/x/a.json,
//   NSUnderlyingError={Error Domain=NSPOSIXErrorDomain Code=2 "No such file
//   or directory"}}
PlatformError fileError(int posixError, const std::filesystem::path& path, FileAccess access);

// The result of the system call `call`, made again while it fails with EINTR.
template <typename Call>
auto retryingInterrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

}  // namespace strivora::platform
