/*
 * Turns a container path into a locked store state, or into one message on `err` and a null
 * pointer. A missing folder is made first where `missing` allows it, then the lock is taken, and
 * only a held lock is moved into a new object. The constructor then applies the device conditions
 * before any caller can reach the object.
 */
#include "host/store_host.h"

#include <filesystem>
#include <system_error>

#include "platform/files/durable_folder.h"

namespace strivora::host {

std::unique_ptr<StoreHost> StoreHost::claim(const platform::AppPackage& package,
                                            const platform::Path& container,
                                            platform::LogChannel& log, MissingContainer missing,
                                            std::ostream& err, DeviceState initial) {
  bool made = false;
  // The container itself may be a link to a folder (the store follows no
  // link below it).
  std::error_code unknown;
  // The error code overload does not throw: a path that cannot be examined counts as no folder,
  // and the creation below reports what is wrong with it.
  if (missing == MissingContainer::kCreate && !std::filesystem::is_directory(container, unknown)) {
    made = true;
    platform::LinuxFileManager files;
    if (platform::Result<void> created = platform::createFolderDurably(files, container);
        !created) {
      err << "strivora: cannot create the container " << container.string() << ": "
          << created.error().description << '\n';
      return nullptr;
    }
  }
  platform::ContainerLock lock = platform::ContainerLock::acquire(container);
  switch (lock.state()) {
    case platform::ContainerLock::State::kHeld:
      return std::unique_ptr<StoreHost>(
          new StoreHost(std::move(lock), made, package, container, log, initial));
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
  return nullptr;
}

// Members are built in the header's order, not this list's: `systemLog_` and `lowMemoryWarnings_`,
// absent here, already exist when `conditions_` and `process_` take references to them. Moving
// those declarations down would hand out unbuilt objects.
StoreHost::StoreHost(platform::ContainerLock lock, bool made, const platform::AppPackage& package,
                     const platform::Path& container, platform::LogChannel& log,
                     DeviceState initial)
    : lock_(std::move(lock)),
      files_(container),
      conditionedFiles_(files_, container),
      searchPaths_(container),
      conditions_(conditionedFiles_, lowMemoryWarnings_),
      process_({conditionedFiles_, searchPaths_, package, log, systemLog_}, lowMemoryWarnings_) {
  conditionedFiles_.setLocked(initial.locked);
  conditionedFiles_.setDiskFull(initial.diskFull);
  if (made) return;
  // Made absolute first, so that "." and ".." name the folders they stand for.
  std::error_code failed;
  const platform::Path absolute = std::filesystem::absolute(container, failed);
  // Run from /srv/app, `../box` becomes /srv/app/../box, then /srv/box, so the folder holding it
  // is /srv. If the absolute path cannot be found, the given one is only normalised.
  process_.syncBeforeFirstChange(
      platform::folderHolding((failed ? container : absolute).lexically_normal()));
}

}  // namespace strivora::host
