/*
 * Derives the package's path from the running executable's path and keeps the answer for the life
 * of the process.
 */
#include "host/default_app.h"

#include <system_error>

#include "platform/files/executable_path.h"

namespace strivora::host {

platform::Path appPackageBeside(const platform::Path& executable) {
  // For /opt/bin/strivora this gives /opt/share/strivora/Strivora.app: lexically_normal() folds
  // "bin/.." away without reading the disk.
  const platform::Path beside =
      (executable.parent_path() / ".." / "share" / "strivora" / "Strivora.app").lexically_normal();
  std::error_code error;
  platform::Path resolved = std::filesystem::canonical(beside, error);
  return error ? beside : resolved;
}

const platform::Path& defaultAppPackage() {
  static const platform::Path package = [] {
    platform::Result<platform::Path> executable = platform::executablePath();
    return executable ? appPackageBeside(executable.value()) : platform::Path();
  }();
  return package;
}

}  // namespace strivora::host
