#include "host/store_host.h"

namespace strivora::host {

StoreHost::StoreHost(const platform::AppPackage& package, const platform::Path& container,
                     platform::LogChannel& log)
    : searchPaths_(container),
      process_({files_, searchPaths_, package, log, systemLog_}, lowMemoryWarnings_) {}

}  // namespace strivora::host
