/*
 * Ties the value cache to the platform's low-memory warnings and builds the store folder path
 * once, on first request, from the application-support directory and the bundle identifier.
 */
#include "datastore/engine/store_process.h"

#include "datastore/engine/store_names.h"

namespace strivora::datastore {

StoreProcess::StoreProcess(const StoreEnvironment& environment,
                           platform::LowMemoryWarnings& warnings)
    : environment_(environment),
      warnings_(warnings),
      valueCache_(kValueCacheCostLimit),
      queue_(std::string(kStoreQueueLabel)) {
  warningToken_ = warnings_.addObserver([this] { valueCache_.removeAll(); });
}

// The observer captures `this`, so it must be gone before the cache it empties is destroyed.
StoreProcess::~StoreProcess() { warnings_.removeObserver(warningToken_); }

const platform::Path& StoreProcess::storeFolder() {
  std::call_once(storeFolderOnce_, [this] {
    storeFolder_ = environment_.searchPaths.applicationSupportDirectory() /
                   environment_.package.bundleIdentifier() / kStoreFolderName;
  });
  return storeFolder_;
}

}  // namespace strivora::datastore
