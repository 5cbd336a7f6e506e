/*
 * Turns a container path into a held lock in two steps: a missing folder is made first when the
 * caller allows it, then the lock is acquired on it. Each failure writes its message to `err` and
 * yields none, so the caller only tests the optional.
 */
#include "host/container_claim.h"

#include <filesystem>
#include <system_error>

#include "platform/files/durable_folder.h"
#include "platform/files/linux_file_manager.h"

namespace strivora::host {

std::optional<ContainerClaim> claimContainer(const platform::Path& container,
                                             MissingContainer missing, std::ostream& err) {
  bool made = false;
  platform::LinuxFileManager files;
  // The container itself may be a link to a folder (the store follows no
  // link below it).
  std::error_code unknown;
  // With the error_code overload a path that cannot be examined counts as no directory instead of
  // throwing, and the creation below then reports what is wrong.
  if (missing == MissingContainer::kCreate && !std::filesystem::is_directory(container, unknown)) {
    // Set before the attempt, yet a failed creation returns none, so true reaches the caller only
    // with a created folder.
    made = true;
    if (platform::Result<void> created = platform::createFolderDurably(files, container);
        !created) {
      err << "strivora: cannot create the container " << container.string() << ": "
          << created.error().description << '\n';
      return std::nullopt;
    }
  }
  platform::ContainerLock lock = platform::ContainerLock::acquire(container);
  switch (lock.state()) {
    case platform::ContainerLock::State::kHeld:
      return ContainerClaim{std::move(lock), made};
    case platform::ContainerLock::State::kBusy:
      err << "strivora: another process is using the container " << container.string()
          << " (a strivora run session or store command); nothing was done\n";
      break;
    case platform::ContainerLock::State::kMissing:
      err << "strivora: there is no container at " << container.string()
          << " (strivora run creates one; --container names another)\n";
      break;
    case platform::ContainerLock::State::kFailed:
      err << "strivora: cannot lock the container " << container.string() << ": " << lock.reason()
          << '\n';
      break;
  }
  return std::nullopt;
}

}  // namespace strivora::host
