// The store's process-wide state on the desktop host, over the real file
// system of a container in the device's conditions (DeviceConditions), built
// the same way for `strivora run` (the store module's) and `strivora store`.
// It holds the claim on the container, the host's rule that one process owns
// a container at a time: taken before anything touches the container (the
// store's take-over of earlier folders included), held while it lives. A
// command that cannot claim the container touches nothing and ends with 1.
//
// The services are thread-safe (see StoreEnvironment); the object is created
// and destroyed on the main thread, after every store that uses it.
#pragma once

#include <memory>
#include <ostream>

#include "datastore/engine/store_process.h"
#include "host/device_conditions.h"
#include "platform/base/log.h"
#include "platform/base/low_memory.h"
#include "platform/files/app_package.h"
#include "platform/files/conditioned_file_manager.h"
#include "platform/files/container_lock.h"
#include "platform/files/container_search_paths.h"
#include "platform/files/linux_file_manager.h"

namespace strivora::host {

enum class MissingContainer {
  kCreate,  // `strivora run`: a missing container is made, as the app's first start makes one
  kRefuse,  // `strivora store`: works on existing containers only
};

// The exit status of a command that could not claim its container.
inline constexpr int kContainerUnavailable = 1;

class StoreHost {
 public:
  // The store's state over `container`, claimed; or none after a message to
  // `err` that names the container and says why (another process is using
  // it, it is missing, or it cannot be locked). `package` and `log` must
  // outlive the object. The container is in the device's conditions
  // `initial` from the start, before the store is made.
  static std::unique_ptr<StoreHost> claim(const platform::AppPackage& package,
                                          const platform::Path& container,
                                          platform::LogChannel& log, MissingContainer missing,
                                          std::ostream& err, DeviceState initial = {});
  StoreHost(const StoreHost&) = delete;
  StoreHost& operator=(const StoreHost&) = delete;

  datastore::StoreProcess& process() { return process_; }
  DeviceConditions& conditions() { return conditions_; }

 private:
  // Unless `made` (this claim made the container and synced the folder
  // holding it), the store's first change syncs that folder: a container
  // that was there may have been made by a process that died before that
  // sync, and a launch that only reads then syncs nothing.
  StoreHost(platform::ContainerLock lock, bool made, const platform::AppPackage& package,
            const platform::Path& container, platform::LogChannel& log, DeviceState initial);

  // First: the claim outlasts everything below.
  platform::ContainerLock lock_;
  // Follows no link below the container: the store stays inside it.
  platform::LinuxFileManager files_;
  platform::ConditionedFileManager conditionedFiles_;
  platform::ContainerSearchPaths searchPaths_;
  platform::SyslogSystemLog systemLog_;
  platform::LowMemoryWarnings lowMemoryWarnings_;
  DeviceConditions conditions_;
  // Last: it refers to everything above.
  datastore::StoreProcess process_;
};

}  // namespace strivora::host
