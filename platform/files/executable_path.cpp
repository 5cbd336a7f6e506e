/*
 * Reads the /proc/self/exe link through the error_code overload, so a failure becomes a Result
 * rather than an exception.
 */
#include "platform/files/executable_path.h"

#include <system_error>

#include "platform/files/posix_file_error.h"

namespace strivora::platform {

Result<Path> executablePath() {
  const Path link = "/proc/self/exe";
  std::error_code error;
  Path target = std::filesystem::read_symlink(link, error);
  if (error) return fileError(error.value(), link, FileAccess::kRead);
  return target;
}

}  // namespace strivora::platform
