// Our store as a benchmark subject: driven through the store module's
// interface (invoke() on the calling thread, as the store queue would call
// it), with the real Linux file manager on a container folder. open() starts
// a new "process" (the shared store state) and a new store instance, so it
// runs the migration and, with the first request, the setup step.
#pragma once

#include <filesystem>
#include <memory>

#include "bench/subject.h"
#include "datastore/engine/store_process.h"
#include "datastore/module/key_value_store.h"
#include "platform/base/low_memory.h"
#include "platform/files/container_search_paths.h"
#include "platform/files/linux_file_manager.h"

namespace strivora::bench {

class OurStoreSubject final : public Subject {
 public:
  explicit OurStoreSubject(std::filesystem::path container);
  ~OurStoreSubject() override;

  void open() override;
  void close() override;
  void prepareRead(const std::vector<std::string>& keys) override;
  void runRead() override;
  std::optional<std::string> lastReadValue() override;
  void dropReadAnswer() override { answer_.clear(); }
  void prepareWrite(const std::vector<Entry>& entries) override;
  void runWrite() override;
  void runBurst(const std::vector<Entry>& entries) override;
  void prepareMerge(const std::string& key, const std::string& incoming) override;
  void runMerge() override;
  void remove(const std::string& key) override;
  void dropCaches() override;

  // The store folder inside a container.
  static std::filesystem::path storeFolderIn(const std::filesystem::path& container);

 private:
  void call(std::string_view method, platform::Array arguments);

  std::filesystem::path container_;
  platform::LinuxFileManager files_;
  platform::ContainerSearchPaths searchPaths_;
  std::unique_ptr<platform::AppPackage> package_;
  std::unique_ptr<platform::LogChannel> log_;
  std::unique_ptr<platform::SystemLog> systemLog_;
  platform::LowMemoryWarnings warnings_;
  std::unique_ptr<datastore::StoreProcess> process_;
  std::unique_ptr<datastore::KeyValueStore> store_;
  platform::Array readRequest_;
  platform::Array writeRequest_;
  platform::Array mergeRequest_;
  platform::Array answer_;
};

}  // namespace strivora::bench
