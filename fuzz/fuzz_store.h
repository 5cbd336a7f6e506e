// Fuzzing only: a whole store on a temporary container that lasts for the
// fuzzing run, with logs that drop their lines (a run makes millions of
// them). reset() starts each input from nothing: it removes the store folder
// the previous input left and makes a new store instance, as a new process
// would see it.
//
// Not thread-safe: the fuzz target drives it from libFuzzer's thread; the
// store's operations run on the store queue through call().
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "datastore/engine/store_names.h"
#include "datastore/engine/store_process.h"
#include "datastore/module/key_value_store.h"
#include "fuzz/fuzz_check.h"
#include "platform/base/low_memory.h"
#include "platform/fakes/fake_app_package.h"
#include "platform/fakes/temporary_folder.h"
#include "platform/files/container_search_paths.h"
#include "platform/files/linux_file_manager.h"

namespace strivora::fuzz {

// A log channel and a system log that forget every line.
class DroppingLog final : public platform::LogChannel, public platform::SystemLog {
 public:
  void log(platform::LogLevel, std::string_view) override {}
  void write(std::string_view) override {}
};

class FuzzStore {
 public:
  FuzzStore() : searchPaths_(container_.path()) {
    package_.setBundleIdentifier("com.strivora.fuzz");
    process_ = std::make_unique<datastore::StoreProcess>(environment_, warnings_);
  }
  ~FuzzStore() { store_.reset(); }
  FuzzStore(const FuzzStore&) = delete;
  FuzzStore& operator=(const FuzzStore&) = delete;

  // An empty store folder (or none) and a new store instance.
  datastore::KeyValueStore& reset() {
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(storeFolder(), ignored);
    process_->setFolderCreated(false);
    process_->valueCache().removeAll();
    return newStore();
  }

  // A new store instance over the files as they are (the migration runs).
  datastore::KeyValueStore& newStore() {
    if (store_) process_->queue().sync([this] { store_->invalidate(); });
    store_.reset();
    store_ = std::make_unique<datastore::KeyValueStore>(*process_);
    return *store_;
  }

  datastore::KeyValueStore& store() { return *store_; }
  datastore::StoreProcess& process() { return *process_; }
  const platform::Path& storeFolder() { return process_->storeFolder(); }
  platform::Path manifestPath() { return storeFolder() / datastore::kManifestFileName; }

  // Runs `method` on the store queue and answers the callback's arguments.
  // The store must answer exactly once.
  platform::Array call(std::string_view method, platform::Array arguments = {}) {
    platform::Array answer;
    int answers = 0;
    process_->queue().sync([&] {
      store_->invoke(method, arguments, [&](platform::Array given) {
        ++answers;
        answer = std::move(given);
      });
    });
    require(answers == 1, "an operation answers exactly once");
    return answer;
  }

 private:
  platform::fakes::TemporaryFolder container_;
  platform::LinuxFileManager files_;
  platform::ContainerSearchPaths searchPaths_;
  platform::fakes::FakeAppPackage package_;
  DroppingLog log_;
  platform::LowMemoryWarnings warnings_;
  datastore::StoreEnvironment environment_{files_, searchPaths_, package_, log_, log_};
  std::unique_ptr<datastore::StoreProcess> process_;
  std::unique_ptr<datastore::KeyValueStore> store_;
};

}  // namespace strivora::fuzz
