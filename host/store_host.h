// The store's process-wide state on the desktop host, over the real file
// system of a container, in the device's conditions (DeviceConditions): what
// `strivora run` registers the store module with and what `strivora store`
// drives directly, built the same way for both.
//
// The services are thread-safe (see StoreEnvironment); the object itself is
// created and destroyed on one thread, after every store that uses it.
#pragma once

#include "datastore/engine/store_process.h"
#include "host/device_conditions.h"
#include "platform/base/log.h"
#include "platform/base/low_memory.h"
#include "platform/files/app_package.h"
#include "platform/files/conditioned_file_manager.h"
#include "platform/files/container_search_paths.h"
#include "platform/files/linux_file_manager.h"

namespace strivora::host {

class StoreHost {
 public:
  // `package` and `log` must outlive this object. Unless `containerSynced`
  // (this process made the container and synced the folder holding it),
  // the store's first change syncs that folder too. The container is in
  // the device's conditions `initial` from the start, before the store is
  // made.
  StoreHost(const platform::AppPackage& package, const platform::Path& container,
            platform::LogChannel& log, bool containerSynced, DeviceState initial = {});
  StoreHost(const StoreHost&) = delete;
  StoreHost& operator=(const StoreHost&) = delete;

  datastore::StoreProcess& process() { return process_; }
  DeviceConditions& conditions() { return conditions_; }

 private:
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
