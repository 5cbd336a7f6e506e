#include "host/store_host.h"

#include <filesystem>
#include <system_error>

#include "platform/files/durable_folder.h"

namespace strivora::host {

StoreHost::StoreHost(const platform::AppPackage& package, const platform::Path& container,
                     platform::LogChannel& log, bool containerSynced, DeviceState initial)
    : files_(container),
      conditionedFiles_(files_, container),
      searchPaths_(container),
      conditions_(conditionedFiles_, lowMemoryWarnings_),
      process_({conditionedFiles_, searchPaths_, package, log, systemLog_}, lowMemoryWarnings_) {
  conditionedFiles_.setLocked(initial.locked);
  conditionedFiles_.setDiskFull(initial.diskFull);
  if (containerSynced) return;
  // Made absolute first, so that "." and ".." name the folders they stand for.
  std::error_code failed;
  const platform::Path absolute = std::filesystem::absolute(container, failed);
  process_.syncBeforeFirstChange(
      platform::folderHolding((failed ? container : absolute).lexically_normal()));
}

}  // namespace strivora::host
