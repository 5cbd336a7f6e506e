// What all store instances of a process share: the store folder and what
// this process knows of it on disk, the store queue and the value cache.
//
// The two flags and the folders left to sync are only touched from the store
// queue (the folders are given before it runs anything). The path is
// safe to ask for from any thread; the queue and the cache are thread-safe.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "datastore/engine/store_names.h"
#include "platform/base/log.h"
#include "platform/base/low_memory.h"
#include "platform/base/memory_cache.h"
#include "platform/base/serial_queue.h"
#include "platform/files/app_package.h"
#include "platform/files/file_manager.h"

namespace strivora::datastore {

// The platform services a store reaches the world through. The references
// must outlive every store that uses them; each service is thread-safe.
struct StoreEnvironment {
  platform::FileManager& files;
  const platform::SearchPaths& searchPaths;
  const platform::AppPackage& package;
  platform::LogChannel& log;
  platform::SystemLog& systemLog;
};

class StoreProcess {
 public:
  // `warnings` must outlive this object; the value cache observes it.
  StoreProcess(const StoreEnvironment& environment, platform::LowMemoryWarnings& warnings)
      : environment_(environment),
        warnings_(warnings),
        valueCache_(kValueCacheCostLimit),
        queue_(std::string(kStoreQueueLabel)) {
    warningToken_ = warnings_.addObserver([this] { valueCache_.removeAll(); });
  }
  ~StoreProcess() { warnings_.removeObserver(warningToken_); }
  StoreProcess(const StoreProcess&) = delete;
  StoreProcess& operator=(const StoreProcess&) = delete;

  const StoreEnvironment& environment() const { return environment_; }

  // <application support>/<bundle identifier>/<store folder name>.
  const platform::Path& storeFolder() {
    std::call_once(storeFolderOnce_, [this] {
      storeFolder_ = environment_.searchPaths.applicationSupportDirectory() /
                     environment_.package.bundleIdentifier() / kStoreFolderName;
    });
    return storeFolder_;
  }

  bool folderCreated() const { return folderCreated_.load(std::memory_order_relaxed); }
  void setFolderCreated(bool created) { folderCreated_.store(created, std::memory_order_relaxed); }

  // Whether this process has synced the folder that holds the store folder
  // (after making the store folder, or before its first change), so that
  // the store folder's own entry survives a power loss.
  bool holderSynced() const { return holderSynced_.load(std::memory_order_relaxed); }
  void setHolderSynced() { holderSynced_.store(true, std::memory_order_relaxed); }

  // Another folder the first change of this process syncs before it is
  // answered: the holder of a folder above the store (the container) that an
  // earlier process made and may have died before syncing. Given before the
  // first store is made; a launch that only reads syncs none of them.
  void syncBeforeFirstChange(platform::Path folder) {
    unsyncedHolders_.push_back(std::move(folder));
  }
  // The folders given that the first change has not synced yet; the store
  // queue takes them away as it syncs them.
  std::vector<platform::Path>& unsyncedHolders() { return unsyncedHolders_; }

  platform::SerialQueue& queue() { return queue_; }
  platform::MemoryCache& valueCache() { return valueCache_; }

 private:
  StoreEnvironment environment_;
  platform::LowMemoryWarnings& warnings_;
  platform::LowMemoryWarnings::Token warningToken_;
  std::once_flag storeFolderOnce_;
  platform::Path storeFolder_;
  std::atomic<bool> folderCreated_{false};
  std::atomic<bool> holderSynced_{false};
  std::vector<platform::Path> unsyncedHolders_;
  platform::MemoryCache valueCache_;
  // Last, so that its thread is joined before the rest goes away.
  platform::SerialQueue queue_;
};

}  // namespace strivora::datastore
