#include "host/store_host.h"

namespace strivora::host {

StoreHost::StoreHost(const platform::AppPackage& package, const platform::Path& container,
                     platform::LogChannel& log, bool containerSynced)
    : searchPaths_(container),
      process_({files_, searchPaths_, package, log, systemLog_}, lowMemoryWarnings_) {
  if (containerSynced) return;
  // The folder whose entries name the container, also for "." and "..".
  std::error_code failed;
  platform::Path folder = std::filesystem::absolute(container, failed).lexically_normal();
  if (failed) folder = container.lexically_normal();
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  const platform::Path holder = folder.parent_path();
  process_.syncBeforeFirstChange(holder.empty() ? platform::Path(".") : holder);
}

}  // namespace strivora::host
