#include "platform/files/container_search_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace strivora::platform {

namespace {

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// $HOME, else the user database's home folder; empty when neither is known.
Path homeFolder() {
  std::string home = environmentValue("HOME");
  if (!home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

}  // namespace

Path defaultContainer(const std::string& bundleIdentifier) {
  std::string dataHome = environmentValue("XDG_DATA_HOME");
  Path base = dataHome.empty() ? homeFolder() / ".local" / "share" : Path(dataHome);
  return base / "strivora" / bundleIdentifier;
}

}  // namespace strivora::platform
