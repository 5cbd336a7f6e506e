/*
 * Works out the host's paths afresh on each call and keeps no state. The container's path is only
 * put together, neither created nor checked, while the executable's comes from a link whose
 * reading can fail.
 */
#include "platform/files/container_search_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/files/posix_file_error.h"

namespace strivora::platform {

namespace {

std::string_view environmentValue(const char* name) {
  const char* value = std::getenv(name);
  // A string_view must not be built from null; an unset variable therefore reads as an empty one.
  return value == nullptr ? std::string_view() : value;
}

// $HOME, else the user database's home folder; empty when neither is known.
Path homeFolder() {
  if (const std::string_view home = environmentValue("HOME"); !home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry; only a null `found` tells that.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  // The entry's strings lie in `buffer`, so the returned Path copies the text before the buffer
  // goes.
  return found->pw_dir;
}

}  // namespace

Path defaultContainer(const std::string& bundleIdentifier) {
  const std::string_view dataHome = environmentValue("XDG_DATA_HOME");
  const Path base = dataHome.empty() ? homeFolder() / ".local" / "share" : Path(dataHome);
  return base / "strivora" / bundleIdentifier;
}

Result<Path> executablePath() {
  const Path link = "/proc/self/exe";
  std::error_code error;
  Path target = std::filesystem::read_symlink(link, error);
  if (error) return fileError(error.value(), link, FileAccess::kRead);
  return target;
}

}  // namespace strivora::platform
